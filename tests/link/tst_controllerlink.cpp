// The session's link against the simulated controller: reply wait, wake-up
// check, keep-alive and a port that vanishes.
#include "ControllerLink.h"
#include "ControllerSimulator.h"
#include "LinkPort.h"
#include "Messages.h"

#include <QElapsedTimer>
#include <QSerialPort>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTimer>
#include <QtTest>
#include <fcntl.h>
#include <memory>
#include <thread>
#include <unistd.h>

class TestControllerLink : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void waitForReply_data();
    void waitForReply();
    void checkLink_data();
    void checkLink();
    void keepAliveAnswered();
    void keepAliveUnanswered();
    void keepAliveOnClosedPort();
    void unplugWhileOpen();
    void emptyRead_data();
    void emptyRead();

private:
    std::unique_ptr<ControllerSimulator> sim;
    std::unique_ptr<ControllerLink> link;
};

void TestControllerLink::init()
{
    sim = std::make_unique<ControllerSimulator>();
    QVERIFY2(sim->start(), qPrintable(sim->lastError()));
    link = std::make_unique<ControllerLink>();
    link->setDevice(sim->portPath());
    QVERIFY(link->open());
}

void TestControllerLink::cleanup()
{
    link.reset();
    sim.reset();
}

void TestControllerLink::waitForReply_data()
{
    QTest::addColumn<QByteArray>("first"); // sent at once
    QTest::addColumn<QByteArray>("second"); // sent 200 ms into the wait
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<bool>("matches");

    QTest::newRow("one piece") << QByteArray("X") << QByteArray() << QByteArray("XOK\n") << true;
    QTest::newRow("two pieces") << QByteArray("X") << QByteArray("X") << QByteArray("XOK\nXOK\n")
                                << true;
    QTest::newRow("one extra byte")
        << QByteArray("A0001") << QByteArray() << QByteArray("A:0001OK\n") << false;
    QTest::newRow("other bytes") << QByteArray("X") << QByteArray() << QByteArray("XOK\r") << false;
    QTest::newRow("nothing") << QByteArray() << QByteArray() << QByteArray("XOK\n") << false;
}

void TestControllerLink::waitForReply()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(QByteArray, expected);
    QFETCH(bool, matches);
    sim->setStrayByteAfterEcho(true); // only "A", "D", "UW" echoes get the extra byte

    link->ReceiveBuffer.clear();
    if (!first.isEmpty())
        link->write(first);
    // The wait blocks its thread: the second piece comes from another one,
    // through a second descriptor of the same port.
    std::thread later;
    if (!second.isEmpty()) {
        const QByteArray path = QFile::encodeName(sim->portPath());
        later = std::thread([path, second] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            const int fd = ::open(path.constData(), O_WRONLY | O_NOCTTY);
            if (fd >= 0) {
                [[maybe_unused]] const auto n
                    = ::write(fd, second.constData(), size_t(second.size()));
                ::close(fd);
            }
        });
    }
    QElapsedTimer clock;
    clock.start();
    const bool matched = link->WaitForReply(expected);
    const qint64 took = clock.elapsed();
    if (later.joinable())
        later.join();
    QCOMPARE(matched, matches);
    if (!matches) {
        QVERIFY2(took >= 1000 && took < 1500, qPrintable(QString::number(took)));
    } else if (!second.isEmpty()) {
        // Matched only once the last piece was in.
        QVERIFY2(took >= 190 && took < 800, qPrintable(QString::number(took)));
        QCOMPARE(link->ReceiveBuffer, expected);
    } else {
        QVERIFY2(took < 500, qPrintable(QString::number(took)));
    }
}

void TestControllerLink::checkLink_data()
{
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QByteArray>("probeReply");
    QTest::addColumn<bool>("ok");
    QTest::newRow("controller") << false << QByteArray("V1.1\n") << true;
    QTest::newRow("any single byte") << false << QByteArray("?") << true;
    QTest::newRow("silent") << true << QByteArray() << false;
}

void TestControllerLink::checkLink()
{
    QFETCH(bool, silent);
    QFETCH(QByteArray, probeReply);
    QFETCH(bool, ok);
    sim->setSilent(silent);
    sim->setProbeReply(probeReply);
    link->sleepTimer()->start();

    QElapsedTimer clock;
    clock.start();
    QCOMPARE(link->CheckLink(), ok);
    const qint64 took = clock.elapsed();

    // The pauses always run their full length: 100 + 10 + 150 + 300 + 200 ms.
    QVERIFY2(took >= 755 && took < 1400, qPrintable(QString::number(took)));
    QCOMPARE(sim->received(), QByteArray("V"));
    QCOMPARE(link->sleepTimer()->isActive(), ok);
    QCOMPARE(link->ReceiveBuffer, probeReply);
    QVERIFY(link->isActive()); // RTS and the break are unsupported on a pty: not a lost port
}

void TestControllerLink::keepAliveAnswered()
{
    QSignalSpy lost(link.get(), &ControllerLink::lost);
    link->keepAliveTick();
    // The answer was taken and dropped; the second "X" goes out unawaited.
    QVERIFY(link->ReceiveBuffer.isEmpty());
    QTRY_COMPARE(sim->received(), QByteArray("XX"));
    QVERIFY(link->isActive());
    QCOMPARE(lost.count(), 0);

    // keepAliveTimer drives the same tick.
    QCOMPARE(link->sleepTimer()->interval(), 15000);
    sim->clearTranscript();
    link->sleepTimer()->setInterval(50);
    link->sleepTimer()->start();
    QTRY_VERIFY(sim->received().startsWith("XX"));
    link->sleepTimer()->stop();
    QCOMPARE(lost.count(), 0);
}

void TestControllerLink::keepAliveUnanswered()
{
    sim->setSilent(true);
    QSignalSpy lost(link.get(), &ControllerLink::lost);
    QStringList log;
    connect(link.get(), &ControllerLink::logText, this, [&log](const QString &t) { log << t; });
    // The link's thread logs the built-in text: the current one belongs to
    // the GUI thread, which may be switching the language meanwhile.
    Messages::setText(Msg::NotConnected, QStringLiteral("Brak połączenia"));
    link->keepAliveTick();
    Messages::resetAll();
    QCOMPARE(lost.count(), 1);
    QCOMPARE(sim->received(), QByteArray("X"));
    QCOMPARE(log, QStringList({ QStringLiteral("Ping"), QStringLiteral("Not connected") }));
}

void TestControllerLink::keepAliveOnClosedPort()
{
    link->close();
    QSignalSpy lost(link.get(), &ControllerLink::lost);
    link->keepAliveTick();
    QTest::qWait(200);
    QCOMPARE(lost.count(), 0);
    QVERIFY(sim->received().isEmpty());
}

void TestControllerLink::unplugWhileOpen()
{
    QSignalSpy lost(link.get(), &ControllerLink::lost);
    QElapsedTimer clock;
    clock.start();
    sim->unplug();
    QVERIFY(lost.wait(1000));
    qInfo("port loss noticed after %lld ms", clock.elapsed());
    QVERIFY(!link->isActive());
    // Closed at the first error: no further reports.
    QTest::qWait(100);
    QCOMPARE(lost.count(), 1);
    // A keep-alive on the lost port does nothing.
    link->keepAliveTick();
    QCOMPARE(lost.count(), 1);
}

// The port's notifier may announce bytes that a blocking wait takes before
// the notifier's turn comes: its read then finds nothing, which the port
// reports as a read error. Only a repeated empty read is a lost port (a
// hung-up line repeats it at once).
void TestControllerLink::emptyRead_data()
{
    QTest::addColumn<QByteArray>("steps"); // e: empty read, x: keep-alive exchange
    QTest::addColumn<bool>("lostPort");

    QTest::newRow("once") << QByteArray("e") << false;
    QTest::newRow("twice") << QByteArray("ee") << true;
    QTest::newRow("an exchange between") << QByteArray("exe") << false;
    QTest::newRow("after an exchange") << QByteArray("xe") << false;
}

void TestControllerLink::emptyRead()
{
    QFETCH(QByteArray, steps);
    QFETCH(bool, lostPort);

    QSocketNotifier *reader = nullptr;
    for (QSocketNotifier *n : link->port()->findChildren<QSocketNotifier *>()) {
        if (n->type() == QSocketNotifier::Read)
            reader = n;
    }
    QVERIFY(reader);
    QSignalSpy lost(link.get(), &ControllerLink::lost);
    for (char step : steps) {
        if (step == 'e') {
            QEvent activation(QEvent::SockAct);
            QCoreApplication::sendEvent(reader, &activation);
        } else {
            link->ReceiveBuffer.clear();
            link->write("X");
            QVERIFY(link->WaitForReply("XOK\n"));
        }
    }
    QCOMPARE(lost.count(), lostPort ? 1 : 0);
    QCOMPARE(link->isActive(), !lostPort);
    if (!lostPort) {
        // The link still talks.
        link->ReceiveBuffer.clear();
        link->write("X");
        QVERIFY(link->WaitForReply("XOK\n"));
    }
}

QTEST_GUILESS_MAIN(TestControllerLink)
#include "tst_controllerlink.moc"
