// The port search thread inside the real controller session, against
// simulated controllers on pseudo-terminals: what the thread reports, what
// the session makes of it, and how both end.
#include "ControllerLink.h"
#include "ControllerSession.h"
#include "ControllerSimulator.h"
#include "Messages.h"
#include "PortSearch.h"
#include "ScriptedPty.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>
#include <vector>

namespace
{

void setPorts(const QStringList &ports)
{
    qputenv("QUELLIN_PORTS", ports.join(QLatin1Char(',')).toLocal8Bit());
}

// A settings block of layout 2 at address 0, so that a connection is taken.
const QByteArray layout2Block("\xaa\x02", 2);

// A session that identifies what it finds (no settings read), and what it told.
class Watched : public QObject
{
public:
    explicit Watched(ControllerSession::Options options = {})
    {
        options.readAfterConnect = false;
        session = std::make_unique<ControllerSession>(options);
        connect(session.get(), &ControllerSession::found, this,
            [this](const QString &, const QString &reply) { found << reply; });
        connect(session.get(), &ControllerSession::connected, this,
            [this](const ControllerInfo &info) { connected << info.port; });
        connect(session.get(), &ControllerSession::linkLost, this, [this] { ++drops; });
        connect(session.get(), &ControllerSession::logText, this,
            [this](const QString &text) { log << text; });
        connect(session.get(), &ControllerSession::statusText, this, [this](const QString &text) {
            log << text;
            QElapsedTimer now;
            now.start();
            statusAt.insert(text, now.msecsSinceReference()); // the latest, on the monotonic clock
        });
        stallProbe.setTimerType(Qt::PreciseTimer);
        stallProbe.setInterval(1);
        connect(&stallProbe, &QTimer::timeout, this, [this] {
            if (stallClock.isValid())
                longestStall = qMax(longestStall, stallClock.restart());
        });
    }
    ~Watched() override { session.reset(); } // ends the threads before the ports go

    void start() { session->start(); }
    // Stops the session as closing does; true once it has stopped.
    bool stop(int timeoutMs)
    {
        session->requestStop();
        QSignalSpy stopped(session.get(), &ControllerSession::stopped);
        return session->isStopped() || stopped.wait(timeoutMs) || session->isStopped();
    }
    int count(const QString &entry) const { return int(log.count(entry)); }

    void startStallProbe()
    {
        longestStall = 0;
        stallClock.start();
        stallProbe.start();
    }
    qint64 stopStallProbe()
    {
        stallProbe.stop();
        stallClock.invalidate();
        return longestStall;
    }

    std::unique_ptr<ControllerSession> session;
    QStringList found;
    QStringList connected;
    QStringList log;
    QHash<QString, qint64> statusAt;
    int drops = 0;

private:
    QTimer stallProbe;
    QElapsedTimer stallClock;
    qint64 longestStall = 0;
};

} // namespace

class TestSearch : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void findsController();
    void probeReplies_data();
    void probeReplies();
    void replyInPieces_data();
    void replyInPieces();
    void skipsUnopenableAndOpensLastFound();
    void keepAliveDropsAndFindsAgain();
    void unplugWhileIdle();
    void mainPortThatCannotBeOpenedIsTriedAgain();
    void mainPortIsNeverProbed();
    void closingDuringProbe();
    void closingWhileIdle();
    void failingConnectionsBackOff();

private:
    ControllerSimulator *addSim(const QByteArray &probeReply = QByteArray("V1.1\n"));
    qint64 vAfterOpenable(ControllerSimulator *sim, qint64 openableAt);

    std::vector<std::unique_ptr<ControllerSimulator>> sims;
    std::unique_ptr<Watched> main;
    QElapsedTimer clock; // started with the first simulator: its transcript's clock
};

void TestSearch::init()
{
    main = std::make_unique<Watched>();
}

void TestSearch::cleanup()
{
    main.reset(); // ends the thread before its ports go
    sims.clear();
}

ControllerSimulator *TestSearch::addSim(const QByteArray &probeReply)
{
    sims.push_back(std::make_unique<ControllerSimulator>());
    ControllerSimulator *sim = sims.back().get();
    sim->setProbeReply(probeReply);
    sim->setSettingsMemory(0, layout2Block);
    if (sims.size() == 1)
        clock.start();
    if (!sim->start())
        qFatal("simulator: %s", qPrintable(sim->lastError()));
    return sim;
}

void TestSearch::findsController()
{
    ControllerSimulator *sim = addSim();
    setPorts({ sim->portPath() });
    main->startStallProbe();
    main->start();
    QTRY_COMPARE_WITH_TIMEOUT(main->found, QStringList { QStringLiteral("V1.1") }, 5000);
    const QString path = sim->portPath();
    QTRY_COMPARE_WITH_TIMEOUT(main->connected, QStringList { path }, 5000);
    QVERIFY(main->session->isLinkActive());
    QCOMPARE(main->session->device(), path);
    QCOMPARE(main->log.mid(0, 1), QStringList { path + QStringLiteral(" is openable") });
    for (const QString &entry : { QStringLiteral("Wys: V"), QStringLiteral("SZU: (5/0) 56 V1.1\n"),
             QStringLiteral("re: V1.1\n"), QStringLiteral("Found controller at ") + path,
             path + QStringLiteral(" is open in main") })
        QVERIFY2(main->log.contains(entry), qPrintable(entry));

    // The probe's "V", then the link check and the identification on the
    // port the session opened.
    const QList<ControllerSimulator::Event> events = sim->transcript();
    QVERIFY(!events.isEmpty());
    QCOMPARE(events.first().bytes, QByteArray("V"));
    QVERIFY(sim->waitForReceived("VVA0014GGGGGGA0021GGGA0000RRX", 5000));

    // The keep-alive of the found link.
    QTRY_VERIFY(main->session->keepAliveActive());
    main->session->setKeepAliveInterval(200);
    QTRY_VERIFY(sim->received().endsWith("XXX"));
    main->session->setKeepAliveInterval(ControllerLink::KeepAliveMs);
    QTRY_VERIFY(!main->session->isKeepAliveRunning() && sim->received().endsWith("XX"));
    const qint64 stall = main->stopStallProbe();
    qInfo("longest GUI stall while finding, checking and keeping alive: %lld ms", stall);
    QVERIFY2(stall < 300, "the GUI thread waited for the session");

    // Idle: no further probes while the session holds the port.
    const QByteArray before = sim->received();
    QTest::qWait(1000);
    QCOMPARE(sim->received(), before);
    QCOMPARE(main->found.size(), 1);
}

qint64 TestSearch::vAfterOpenable(ControllerSimulator *sim, qint64 openableAt)
{
    for (const auto &e : sim->transcript())
        if (e.fromHost && e.bytes.contains('V'))
            return e.ms - openableAt;
    return -1;
}

void TestSearch::probeReplies_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("found"); // empty: rejected like silence

    QTest::newRow("silence") << 1 << true << QByteArray() << QString();
    QTest::newRow("three bytes") << 1 << false << QByteArray("V1x") << QString();
    QTest::newRow("other model") << 1 << false << QByteArray("V2.0\n") << QString();
    QTest::newRow("zero byte before the reply")
        << 1 << false << QByteArray("\0V1.1\n", 6) << QStringLiteral("V1.1");
    QTest::newRow("carriage return stays")
        << 1 << false << QByteArray("V1.3\r\n") << QStringLiteral("V1.3\r");
    QTest::newRow("kind 4 takes model 2")
        << 4 << false << QByteArray("V2.0\n") << QStringLiteral("V2.0");
}

void TestSearch::probeReplies()
{
    QFETCH(int, kind);
    QFETCH(bool, silent);
    QFETCH(QByteArray, reply);
    QFETCH(QString, found);

    ControllerSimulator *sim = addSim(reply);
    sim->setSilent(silent);
    setPorts({ sim->portPath() });
    const QString openable = sim->portPath() + QStringLiteral(" is openable");
    ControllerSession::Options options;
    options.modelKind = kind;
    main = std::make_unique<Watched>(options);
    main->start();
    QElapsedTimer probe;
    probe.start();
    QTRY_VERIFY_WITH_TIMEOUT(main->count(openable) >= 1, 3000);
    const qint64 openableAt = main->statusAt.value(openable) - clock.msecsSinceReference();
    if (found.isEmpty()) {
        // The next pass opens the port again: the first probe is over.
        QTRY_VERIFY_WITH_TIMEOUT(main->count(openable) >= 2, 5000);
        QVERIFY(main->found.isEmpty());
        QVERIFY(!main->session->isLinkActive());
        // A silent probe runs its pauses to their end: 100 + 150 + 300 + 200 ms.
        if (silent)
            QVERIFY2(probe.elapsed() >= 750, qPrintable(QString::number(probe.elapsed())));
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(main->found, QStringList { found }, 5000);
        QTRY_VERIFY(main->session->isLinkActive());
    }
    const qint64 v = vAfterOpenable(sim, openableAt);
    qInfo("\"V\" sent %lld ms after the port was reported open", v);
    // 100 ms, a 150 ms break, 300 ms; the status that marks the opening
    // reaches the test through the session's thread, a little later.
    QVERIFY2(v >= 500 && v < 1200, qPrintable(QString::number(v)));
    if (!reply.isEmpty())
        QVERIFY(main->log.contains(
            QStringLiteral("re: ") + QString::fromLatin1(reply.replace('\0', QByteArray()))));
}

void TestSearch::replyInPieces_data()
{
    QTest::addColumn<QByteArray>("firstPiece");
    QTest::addColumn<QByteArray>("secondPiece"); // 60 ms later
    QTest::addColumn<QString>("found"); // empty: rejected

    // A zero byte alone (what a break leaves) does not end the wait for the reply.
    QTest::newRow("zero byte, then the reply")
        << QByteArray(1, '\0') << QByteArray("V1.1\n") << QStringLiteral("V1.1");
    // The wait ends with the first piece, and that is all that is judged.
    QTest::newRow("reply in two pieces") << QByteArray("V1") << QByteArray(".1\n") << QString();
}

void TestSearch::replyInPieces()
{
    QFETCH(QByteArray, firstPiece);
    QFETCH(QByteArray, secondPiece);
    QFETCH(QString, found);
    ScriptedPty device('V', { { 0, firstPiece }, { 60, secondPiece } });
    QVERIFY(device.start());
    setPorts({ device.path() });
    main->start();
    if (found.isEmpty()) {
        const QString openable = device.path() + QStringLiteral(" is openable");
        QTRY_VERIFY_WITH_TIMEOUT(main->count(openable) >= 2, 5000);
        QVERIFY(main->found.isEmpty());
        QVERIFY(main->log.contains(QStringLiteral("re: ") + QString::fromLatin1(firstPiece)));
    } else {
        // Found; the device knows no memory commands, so the connection
        // fails afterwards and the search goes on.
        QTRY_VERIFY_WITH_TIMEOUT(!main->found.isEmpty(), 5000);
        QCOMPARE(main->found.first(), found);
        QVERIFY(main->log.contains(QStringLiteral("SZU: ()")));
    }
    main.reset(); // before the device goes
}

void TestSearch::skipsUnopenableAndOpensLastFound()
{
    ControllerSimulator *first = addSim(QByteArray("V1.1\n"));
    ControllerSimulator *last = addSim(QByteArray("V1.7\n"));
    QTemporaryDir dir;
    const QString plainFile = dir.filePath(QStringLiteral("not-a-port"));
    QFile f(plainFile);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    const QString missing = dir.filePath(QStringLiteral("missing"));
    setPorts({ missing, first->portPath(), plainFile, last->portPath() });

    main->start();
    QTRY_COMPARE_WITH_TIMEOUT(main->found, QStringList { QStringLiteral("V1.7") }, 8000);
    QCOMPARE(main->session->device(), last->portPath());
    QVERIFY(main->log.contains(QStringLiteral("Found controller at ") + first->portPath()));
    for (const QString &entry : qAsConst(main->log))
        QVERIFY2(!entry.contains(missing) && !entry.contains(plainFile), qPrintable(entry));
    // The first controller was probed and left alone.
    QCOMPARE(first->received(), QByteArray("V"));
}

void TestSearch::keepAliveDropsAndFindsAgain()
{
    ControllerSimulator *sim = addSim();
    setPorts({ sim->portPath() });
    main->start();
    QTRY_COMPARE_WITH_TIMEOUT(main->connected.size(), 1, 5000);
    QTRY_VERIFY(main->session->keepAliveActive());

    sim->setSilent(true);
    main->session->setKeepAliveInterval(100);
    QTRY_COMPARE_WITH_TIMEOUT(main->drops, 1, 3000);
    main->session->setKeepAliveInterval(ControllerLink::KeepAliveMs);
    QVERIFY(!main->session->isLinkActive());
    QVERIFY(main->session->device().isEmpty());
    QVERIFY(main->log.contains(Messages::defaultText(Msg::NotConnected)));

    // The search runs again; the silent controller is not taken.
    const QString openable = sim->portPath() + QStringLiteral(" is openable");
    const int before = main->count(openable);
    QTRY_VERIFY_WITH_TIMEOUT(main->count(openable) > before, 3000);
    QCOMPARE(main->found.size(), 1);

    // Plugged in again and answering: found and connected again.
    sim->setSilent(false);
    sim->replug();
    QTRY_COMPARE_WITH_TIMEOUT(main->found.size(), 2, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(main->connected.size(), 2, 5000);
    QVERIFY(main->session->isLinkActive());
}

void TestSearch::unplugWhileIdle()
{
    ControllerSimulator *sim = addSim();
    setPorts({ sim->portPath() });
    main->start();
    QTRY_COMPARE_WITH_TIMEOUT(main->connected.size(), 1, 5000);

    QElapsedTimer lost;
    lost.start();
    sim->unplug();
    QTRY_COMPARE_WITH_TIMEOUT(main->drops, 1, 1000);
    qInfo("link lost told %lld ms after the unplug", lost.elapsed());
    QVERIFY(main->session->device().isEmpty());

    sim->replug();
    QTRY_COMPARE_WITH_TIMEOUT(main->found.size(), 2, 5000);
    QCOMPARE(main->session->device(), sim->portPath());
    QCOMPARE(main->drops, 1);
}

void TestSearch::mainPortThatCannotBeOpenedIsTriedAgain()
{
    // The controller answers, but its port is gone before the main window
    // can open it: reported, and opened on a later pass.
    ControllerSimulator *controller = addSim();
    ControllerSimulator *slow = addSim();
    slow->setSilent(true); // its probe keeps the pass busy for 750 ms
    setPorts({ controller->portPath(), slow->portPath() });
    main->start();
    const QString foundAt = QStringLiteral("Found controller at ") + controller->portPath();
    QTRY_VERIFY_WITH_TIMEOUT(main->log.contains(foundAt), 5000);
    controller->unplug();
    const QString lost2 = controller->portPath() + QStringLiteral(" is lost2");
    QTRY_VERIFY_WITH_TIMEOUT(main->log.contains(lost2), 3000);
    QVERIFY(main->session->device().isEmpty());
    QVERIFY(main->found.isEmpty());

    // The next pass finds nothing new but tries the same port again.
    QTRY_VERIFY_WITH_TIMEOUT(main->count(lost2) >= 2, 4000);
    controller->replug();
    QTRY_COMPARE_WITH_TIMEOUT(main->found, QStringList { QStringLiteral("V1.1") }, 5000);
    QCOMPARE(main->session->device(), controller->portPath());
}

void TestSearch::mainPortIsNeverProbed()
{
    ControllerSimulator *sim = addSim();
    QTemporaryDir dir;
    const QString gone = dir.filePath(QStringLiteral("gone"));
    // The session names a port when the search starts: the real search,
    // with the device set first.
    auto namingPort = [](const QString &port) {
        ControllerSession::Options options;
        options.makeSearchThread = [port](ControllerLink *link, int kind) {
            link->setDevice(port);
            auto *thread = new PortSearch(true, link, kind);
            thread->start();
            return thread;
        };
        return options;
    };

    // A port that can be opened: taken back, not probed.
    setPorts({ sim->portPath() });
    main = std::make_unique<Watched>(namingPort(sim->portPath()));
    main->start();
    const QString active = sim->portPath() + QStringLiteral(" is active in main");
    QTRY_VERIFY_WITH_TIMEOUT(main->log.contains(active), 3000);
    QVERIFY(main->session->isLinkActive());
    QVERIFY(main->found.isEmpty());
    QVERIFY(sim->received().isEmpty());
    QVERIFY(main->stop(3000));

    // A port that has gone: reported, and the name is emptied.
    setPorts({ gone });
    main = std::make_unique<Watched>(namingPort(gone));
    main->start();
    QTRY_VERIFY_WITH_TIMEOUT(main->log.contains(gone + QStringLiteral(" is lost")), 3000);
    QTRY_VERIFY(main->session->device().isEmpty());
    QVERIFY(!main->session->isLinkActive());
}

void TestSearch::closingDuringProbe()
{
    ControllerSimulator *busy = addSim();
    ControllerSimulator *next = addSim();
    busy->setSilent(true);
    setPorts({ busy->portPath(), next->portPath() });
    main->start();
    QTRY_VERIFY_WITH_TIMEOUT(
        main->log.contains(busy->portPath() + QStringLiteral(" is openable")), 3000);
    QElapsedTimer closing;
    closing.start();
    QVERIFY(main->stop(3000));
    qInfo("session stopped %lld ms after the stop request", closing.elapsed());
    // The probe ran to its end, "V" included, and the next port was not touched.
    QVERIFY2(closing.elapsed() >= 400, qPrintable(QString::number(closing.elapsed())));
    QCOMPARE(busy->received(), QByteArray("V"));
    QVERIFY(next->received().isEmpty());
    for (const QString &entry : qAsConst(main->log))
        QVERIFY2(!entry.contains(next->portPath()), qPrintable(entry));
}

void TestSearch::closingWhileIdle()
{
    ControllerSimulator *sim = addSim();
    setPorts({ sim->portPath() });
    main->start();
    QTRY_COMPARE_WITH_TIMEOUT(main->connected.size(), 1, 5000);
    QElapsedTimer closing;
    closing.start();
    QVERIFY(main->stop(1000));
    qInfo("idle session stopped %lld ms after the stop request", closing.elapsed());
    QVERIFY(!main->session->isLinkActive());
    QVERIFY(!sim->portOpenByHost());
}

void TestSearch::failingConnectionsBackOff()
{
    // Answers the probe and the link check, fails every read.
    ControllerSimulator *sim = addSim();
    sim->setReplyFilter([](const QByteArray &command, const QByteArray &reply) {
        return command == "R" || command == "G" ? QByteArray("?") : reply;
    });
    setPorts({ sim->portPath() });
    QElapsedTimer since;
    since.start();
    QList<qint64> foundAt;
    QList<qint64> lostAt;
    QList<int> errors;
    connect(
        main->session.get(), &ControllerSession::found, this, [&] { foundAt << since.elapsed(); });
    connect(main->session.get(), &ControllerSession::linkLost, this,
        [&] { lostAt << since.elapsed(); });
    connect(main->session.get(), &ControllerSession::errorOccurred, this,
        [&](int id) { errors << id; });
    main->start();

    // Tried again after 1 s, then 2 s: one message for the whole run.
    QTRY_VERIFY_WITH_TIMEOUT(lostAt.size() >= 3, 30000);
    QCOMPARE(errors, QList<int> { int(Msg::ErrorReadFromController) });
    QVERIFY(main->connected.isEmpty());
    for (int i = 1; i < 3; ++i) {
        const qint64 waited = foundAt.at(i) - lostAt.at(i - 1);
        qInfo("attempt %d: %lld ms after the failure before", i + 1, waited);
        QVERIFY2(waited >= 1000 << (i - 1), qPrintable(QString::number(waited)));
    }

    // Held for 4 s now; plugged in again it is taken up at once, and a
    // controller that answers ends the run.
    sim->setReplyFilter({});
    sim->replug();
    QTRY_COMPARE_WITH_TIMEOUT(main->connected.size(), 1, 10000);
    QVERIFY2(foundAt.last() - lostAt.last() < 4000,
        qPrintable(QString::number(foundAt.last() - lostAt.last())));
    QCOMPARE(errors.size(), 1);
    QCOMPARE(foundAt.size(), 4);
}

QTEST_GUILESS_MAIN(TestSearch)
#include "tst_search.moc"
