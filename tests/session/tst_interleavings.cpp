// The controller session alone, under QCoreApplication (no widgets, as a
// command-line tool has it), against the simulated controller in process on
// the virtual clock: what happens on the wire and where the session ends up
// when something comes in while a connection, a read, a write or the
// keep-alive runs.
#include "ControllerLink.h"
#include "ControllerSession.h"
#include "InProcessController.h"
#include "Messages.h"
#include "SettingsMap.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <atomic>

#include "VirtualTime.h"
#include "WhenReceived.h"
#include "WireFixtures.h"
#include <functional>
#include <memory>

namespace
{

enum class Exchange { Connection, Read, Write, KeepAlive };
enum class Event { Found, ReadAsked, SaveAsked, PortLost, Closed };
enum class Final { Idle, Lost, Stopped };

// The settings memory: the block of layout 2 at address 0.
QByteArray memoryImage()
{
    return TestSupport::settingsMemory(0, 2);
}

// The image the session writes: what the memory holds, one field changed.
// Its pattern is no settings file's, so no pending record could hold it: the
// writes here go without backup and record (WriteBackup::Skip), as the user
// may choose, and the wire is the same.
SettingsImage imageToWrite()
{
    const QByteArray memory = memoryImage();
    SettingsImage image;
    image.layout = 2;
    for (const SettingsMap::WriteField &field : SettingsMap::WriteTable) {
        quint32 value = 0;
        for (int i = 0; i < field.width; ++i)
            value |= quint32(quint8(memory.at(field.offset + i))) << (8 * i);
        image.set(field.offset, value);
    }
    image.set(SettingsMap::OffsetFreq1, 2);
    return image;
}

// The bytes of a whole write of `image` at base 0, the link check first.
QByteArray writeBytes(const SettingsImage &image)
{
    QList<std::pair<int, int>> bytes;
    for (const SettingsMap::WriteField &field : SettingsMap::WriteTable)
        for (int i = 0; i < field.width; ++i)
            bytes.append({ field.offset + i, int((image.value(field.offset) >> (8 * i)) & 0xFF) });
    return "V" + TestSupport::writeExchange(bytes) + "LX";
}

// The pieces of the transcript, as regular expressions.
const QString ReadFields = QStringLiteral("A0003RRRRRRRA0022RRRRA0035RRRRX");
const QString SerialNumber = QStringLiteral("A0014GGGGGGA0021GGG");
// The first connection: the probe, the link check, the serial number, the
// block search, the settings.
const QString FirstConnection = QStringLiteral("VV") + SerialNumber + "A0000RR" + ReadFields;
// A connection while the block is known and the link was checked before.
const QString Reconnection = QStringLiteral("V") + SerialNumber + ReadFields;
const QString Read = QStringLiteral("V") + ReadFields;
const QString Write = QRegularExpression::escape(QString::fromLatin1(writeBytes(imageToWrite())));

} // namespace

class TestInterleavings : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void interleavings_data();
    void interleavings();
    void cancelDuringWrite();
    void incompleteImageSendsNothing();

private:
    void startConnected(bool waitIdle);
    bool idle() const;

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<InProcessController> sim;
    std::unique_ptr<ControllerSession> session;
};

void TestInterleavings::initTestCase()
{
    QVERIFY(!QCoreApplication::instance()->inherits("QGuiApplication"));
    TestSupport::useVirtualClock();
}

bool TestInterleavings::idle() const
{
    return session->isLinkActive() && !session->isExchangeRunning()
        && !session->isKeepAliveRunning() && session->keepAliveActive();
}

// A simulator and a session that finds it; with `waitIdle`, connected and
// idle, the transcript cleared.
void TestInterleavings::startConnected(bool waitIdle)
{
    dir = std::make_unique<QTemporaryDir>();
    sim = std::make_unique<InProcessController>(TestSupport::useVirtualClock());
    sim->setSettingsMemory(0, memoryImage());
    QVERIFY2(sim->start(), qPrintable(sim->lastError()));
    ControllerSession::Options options;
    options.ports = QStringList { sim->portPath() };
    session = std::make_unique<ControllerSession>(options);
    QSignalSpy started(session.get(), &ControllerSession::exchangeStarted);
    QSignalSpy finished(session.get(), &ControllerSession::exchangeFinished);
    session->start();
    if (!waitIdle)
        return;
    // The connection's signals come after its state: every one of them has
    // arrived before the row's own spies begin to count.
    QTRY_VERIFY_WITH_TIMEOUT(idle() && sim->received().endsWith('X') && !started.isEmpty()
            && finished.count() == started.count(),
        20000);
    sim->clearTranscript();
}

void TestInterleavings::interleavings_data()
{
    QTest::addColumn<int>("exchange");
    QTest::addColumn<int>("event");
    QTest::addColumn<QString>("transcript"); // the whole of it, a regular expression
    QTest::addColumn<int>("final");

    struct Row {
        Exchange exchange;
        Event event;
        QString transcript;
        Final final;
    };
    // The event comes once the transcript holds the trigger (see below).
    const Row rows[] = {
        // The exchange under way runs whole; what came meanwhile follows it.
        { Exchange::Connection, Event::Found, FirstConnection + Reconnection, Final::Idle },
        { Exchange::Connection, Event::ReadAsked, FirstConnection + Read, Final::Idle },
        { Exchange::Connection, Event::SaveAsked, FirstConnection + Write, Final::Idle },
        // The port vanishes in the serial number: nothing more is sent.
        { Exchange::Connection, Event::PortLost, QStringLiteral("VVA0014G*"), Final::Lost },
        // Closing ends the connection after the command under way.
        { Exchange::Connection, Event::Closed, QStringLiteral("VVA0014G*"), Final::Stopped },

        { Exchange::Read, Event::Found, Read + Reconnection, Final::Idle },
        { Exchange::Read, Event::ReadAsked, Read + Read, Final::Idle },
        { Exchange::Read, Event::SaveAsked, Read + Write, Final::Idle },
        { Exchange::Read, Event::PortLost, QStringLiteral("VA0003R*"), Final::Lost },
        { Exchange::Read, Event::Closed, QStringLiteral("VA0003R*"), Final::Stopped },

        { Exchange::Write, Event::Found, Write + Reconnection, Final::Idle },
        { Exchange::Write, Event::ReadAsked, Write + Read, Final::Idle },
        { Exchange::Write, Event::SaveAsked, Write + Write, Final::Idle },
        { Exchange::Write, Event::PortLost, QStringLiteral("VD\\d{4}A0003UW[^L]*"), Final::Lost },
        // A write under way finishes, "L" and "X" included, before the stop.
        { Exchange::Write, Event::Closed, Write, Final::Stopped },

        // The keep-alive's two "X" first.
        { Exchange::KeepAlive, Event::Found, QStringLiteral("XX") + Reconnection, Final::Idle },
        { Exchange::KeepAlive, Event::ReadAsked, QStringLiteral("XX") + Read, Final::Idle },
        { Exchange::KeepAlive, Event::SaveAsked, QStringLiteral("XX") + Write, Final::Idle },
        // The answer to the first "X" may beat the unplugging.
        { Exchange::KeepAlive, Event::PortLost, QStringLiteral("XX?"), Final::Lost },
        { Exchange::KeepAlive, Event::Closed, QStringLiteral("XX"), Final::Stopped },
    };
    const char *exchanges[] = { "connection", "read", "write", "keep-alive" };
    const char *events[]
        = { "controller found", "Read asked", "Save asked", "port lost", "window closed" };
    for (const Row &row : rows)
        QTest::addRow("%s x %s", exchanges[int(row.exchange)], events[int(row.event)])
            << int(row.exchange) << int(row.event) << row.transcript << int(row.final);
}

void TestInterleavings::interleavings()
{
    QFETCH(int, exchange);
    QFETCH(int, event);
    QFETCH(QString, transcript);
    QFETCH(int, final);

    startConnected(Exchange(exchange) != Exchange::Connection);
    QSignalSpy lost(session.get(), &ControllerSession::linkLost);
    QSignalSpy stopped(session.get(), &ControllerSession::stopped);
    QSignalSpy errors(session.get(), &ControllerSession::errorOccurred);
    QSignalSpy writes(session.get(), &ControllerSession::writeFinished);
    QSignalSpy reads(session.get(), &ControllerSession::settingsRead);
    QSignalSpy started(session.get(), &ControllerSession::exchangeStarted);
    QSignalSpy finished(session.get(), &ControllerSession::exchangeFinished);
    // Every exchange begun has been told over: what it told has arrived.
    auto allTold = [&] { return finished.count() == started.count(); };

    // Where the event comes in, and what starts the exchange (the connection
    // is under way already).
    QByteArray trigger;
    std::function<void()> beginExchange = [] {};
    switch (Exchange(exchange)) {
    case Exchange::Connection:
        trigger = "A0014";
        break;
    case Exchange::Read:
        trigger = "A0003";
        beginExchange = [&] { session->requestRead(); };
        break;
    case Exchange::Write:
        trigger = "UW";
        beginExchange = [&] { session->requestWrite(imageToWrite(), WriteBackup::Skip); };
        break;
    case Exchange::KeepAlive:
        trigger = "X";
        beginExchange = [&] { session->setKeepAliveInterval(100); };
        break;
    }
    std::atomic<bool> fired { false };
    const auto fire = [&] {
        if (Exchange(exchange) == Exchange::KeepAlive)
            session->setKeepAliveInterval(ControllerLink::KeepAliveMs);
        switch (Event(event)) {
        case Event::Found:
            session->takeUpFound(QStringLiteral("V1.1"));
            break;
        case Event::ReadAsked:
            session->requestRead();
            break;
        case Event::SaveAsked:
            session->requestWrite(imageToWrite(), WriteBackup::Skip);
            break;
        case Event::PortLost:
            sim->unplug();
            break;
        case Event::Closed:
            session->requestStop();
            break;
        }
    };
    // The requests are thread-safe: they go out from the thread that sent
    // the trigger the moment it arrives, so the exchange is surely under way.
    // The unplugging comes from here, before time moves on.
    WhenReceived unplugging(*sim, trigger, [&] {
        fired = true;
        fire();
    });
    // What has arrived so far, on the session's thread only (the observer is
    // copied for every call: it keeps no state of its own).
    QByteArray seen;
    if (Event(event) == Event::PortLost) {
        unplugging.start();
    } else {
        sim->setEventObserver([&](const InProcessController::Event &e) {
            if (!e.fromHost || fired)
                return;
            seen += e.bytes;
            if (seen.contains(trigger)) {
                fired = true;
                fire();
            }
        });
    }
    beginExchange();

    const QRegularExpression whole(QRegularExpression::anchoredPattern(transcript));
    switch (Final(final)) {
    case Final::Idle:
        QTRY_VERIFY2_WITH_TIMEOUT(fired && idle() && allTold()
                && whole.match(QString::fromLatin1(sim->received())).hasMatch(),
            sim->received().constData(), 30000);
        QVERIFY(errors.isEmpty());
        QCOMPARE(lost.count(), 0);
        // Every write asked for ended well.
        for (const QList<QVariant> &args : qAsConst(writes))
            QVERIFY(args.at(0).value<WriteOutcome>().ok);
        break;
    case Final::Lost:
        QTRY_VERIFY_WITH_TIMEOUT(fired && lost.count() >= 1 && !session->isExchangeRunning()
                && !session->isKeepAliveRunning() && allTold(),
            30000);
        QVERIFY(!session->isLinkActive());
        QVERIFY(session->device().isEmpty());
        QCOMPARE(session->settingsLayout(), 0);
        // An exchange cut off tells why; the keep-alive drops the link quietly.
        QVERIFY2(errors.isEmpty() == (Exchange(exchange) == Exchange::KeepAlive),
            sim->received().constData());
        if (Exchange(exchange) == Exchange::Write) {
            QCOMPARE(writes.count(), 1);
            const WriteOutcome outcome = writes.first().at(0).value<WriteOutcome>();
            QVERIFY(!outcome.ok);
            QCOMPARE(outcome.messageId, int(Msg::ErrorWriting));
            // The field under way and those after it.
            QVERIFY(!outcome.notStored.isEmpty());
            QCOMPARE(outcome.stored.size() + outcome.notStored.size(), 10);
            QVERIFY(outcome.stored.size() <= 1);
        }
        break;
    case Final::Stopped:
        QVERIFY(TestSupport::waitUntil([&] { return !stopped.isEmpty(); }, 30000)
            || session->isStopped());
        QVERIFY(session->isStopped());
        QVERIFY(!session->isLinkActive());
        QVERIFY(!sim->portOpenByHost());
        QVERIFY(errors.isEmpty());
        QCOMPARE(reads.count(), 0);
        if (Exchange(exchange) == Exchange::Write) {
            QCOMPARE(writes.count(), 1);
            QVERIFY(writes.first().at(0).value<WriteOutcome>().ok);
        }
        break;
    }
    const QByteArray received = sim->received();
    QVERIFY2(whole.match(QString::fromLatin1(received)).hasMatch(), received.constData());
    // Nothing more once it is over.
    if (Final(final) != Final::Idle) {
        TestSupport::wait(300);
        QCOMPARE(sim->received(), received);
    }
    sim->setEventObserver({});
    session.reset();
    sim.reset();
}

void TestInterleavings::cancelDuringWrite()
{
    startConnected(true);
    QSignalSpy writes(session.get(), &ControllerSession::writeFinished);
    QSignalSpy stopped(session.get(), &ControllerSession::stopped);
    // Cancelled while the voltage's first byte is being stored: the setting
    // is finished, both bytes verified, and nothing after it is sent.
    WhenReceived cancelling(*sim, "A0008UW", [&] { session->requestCancel(); });
    cancelling.start();
    const SettingsImage image = imageToWrite();
    session->requestWrite(image, WriteBackup::Skip);
    QVERIFY2(TestSupport::waitUntil([&] { return !stopped.isEmpty(); }, 20000),
        sim->received().constData());
    QCOMPARE(writes.count(), 1);
    const WriteOutcome outcome = writes.first().at(0).value<WriteOutcome>();
    QVERIFY(!outcome.ok);
    QVERIFY(outcome.cancelled);
    QCOMPARE(outcome.messageId, -1);
    QCOMPARE(outcome.stored, QList<int>({ 3, 4, 5, 6, 7, 8 }));
    QCOMPARE(outcome.notStored, QList<int>({ 35, 36, 37, 38 }));
    const QByteArray received = sim->received();
    QVERIFY2(received.endsWith("A0009UWR"), received.constData());
    QVERIFY2(received.contains("A0008UWR"), received.constData());
    QVERIFY(!received.contains('L'));
    QVERIFY(!sim->portOpenByHost());
}

void TestInterleavings::incompleteImageSendsNothing()
{
    startConnected(true);
    QSignalSpy writes(session.get(), &ControllerSession::writeFinished);
    SettingsImage image = imageToWrite();
    image.fields.remove(SettingsMap::OffsetCurrent2);
    session->requestWrite(image, WriteBackup::Skip);
    QVERIFY(TestSupport::waitUntil([&] { return !writes.isEmpty(); }, 5000));
    const WriteOutcome outcome = writes.first().at(0).value<WriteOutcome>();
    QVERIFY(!outcome.ok);
    QCOMPARE(outcome.messageId, int(Msg::ErrorWriting));
    QVERIFY(outcome.stored.isEmpty());
    QCOMPARE(outcome.notStored.size(), 10);
    QVERIFY(sim->received().isEmpty());
    QTRY_VERIFY(idle());
    QVERIFY(sim->received().isEmpty());
}

QTEST_GUILESS_MAIN(TestInterleavings)
#include "tst_interleavings.moc"
