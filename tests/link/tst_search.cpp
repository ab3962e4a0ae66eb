// The port search thread with the main window's part played by MainRole,
// against simulated controllers on pseudo-terminals.
#include "ControllerSimulator.h"
#include "MainRole.h"
#include "ScriptedPty.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <stdexcept>
#include <vector>

namespace
{

void setPorts(const QStringList &ports)
{
    qputenv("QUELLIN_PORTS", ports.join(QLatin1Char(',')).toLocal8Bit());
}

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
    void foundHandlerThatThrows();
    void unplugWhileIdle();
    void mainPortThatCannotBeOpenedIsTriedAgain();
    void mainPortIsNeverProbed();
    void closingDuringProbe();
    void closingWhileIdle();

private:
    ControllerSimulator *addSim(const QByteArray &probeReply = QByteArray("V1.1\n"));
    qint64 vAfterOpenable(ControllerSimulator *sim, qint64 openableAt);

    std::vector<std::unique_ptr<ControllerSimulator>> sims;
    std::unique_ptr<MainRole> main;
    QElapsedTimer clock; // started with the first simulator: its transcript's clock
};

void TestSearch::init()
{
    main = std::make_unique<MainRole>();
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
    bool checked = false;
    main->afterFound = [&] { checked = main->link.CheckLink(); };
    main->startStallProbe();
    main->startSearch();
    QTRY_COMPARE_WITH_TIMEOUT(main->found, QStringList { QStringLiteral("V1.1") }, 5000);
    QVERIFY(checked);

    const QString path = sim->portPath();
    QCOMPARE(main->title, ModelTitle() + QStringLiteral(" - Connected to the controller V1.1"));
    QVERIFY(main->link.isActive());
    QCOMPARE(main->link.device(), path);
    QVERIFY(main->SearchThread->MainLinkActive);
    QCOMPARE(main->log.mid(0, 1), QStringList { path + QStringLiteral(" is openable") });
    for (const QString &entry : { QStringLiteral("Wys: V"), QStringLiteral("SZU: (5/0) 56 V1.1\n"),
             QStringLiteral("re: V1.1\n"), QStringLiteral("Found controller at ") + path,
             path + QStringLiteral(" is open in main") })
        QVERIFY2(main->log.contains(entry), qPrintable(entry));

    // The probe's "V": 100 ms, a 150 ms break, 300 ms after the opening.
    const QList<ControllerSimulator::Event> events = sim->transcript();
    QVERIFY(!events.isEmpty());
    QCOMPARE(events.first().bytes, QByteArray("V"));

    // The keep-alive of the found link.
    main->link.Tim_SleepTimer();
    QTRY_VERIFY(sim->received().endsWith("XX"));
    const qint64 stall = main->stopStallProbe();
    qInfo("longest GUI stall while finding, checking and keeping alive: %lld ms", stall);
    QVERIFY2(stall < 300, "the GUI thread waited for the search thread");

    // Idle: no further probes while the main window holds the port.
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
    main->startSearch(kind);
    QElapsedTimer probe;
    probe.start();
    QTRY_VERIFY_WITH_TIMEOUT(main->count(openable) >= 1, 3000);
    const qint64 openableAt = main->statusAt.value(openable) - clock.msecsSinceReference();
    if (found.isEmpty()) {
        // The next pass opens the port again: the first probe is over.
        QTRY_VERIFY_WITH_TIMEOUT(main->count(openable) >= 2, 5000);
        QVERIFY(main->found.isEmpty());
        QVERIFY(!main->link.isActive());
        QVERIFY(!main->SearchThread->MainLinkActive);
        // A silent probe runs its pauses to their end: 100 + 150 + 300 + 200 ms.
        if (silent)
            QVERIFY2(probe.elapsed() >= 750, qPrintable(QString::number(probe.elapsed())));
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(main->found, QStringList { found }, 5000);
        QVERIFY(main->link.isActive());
    }
    const qint64 v = vAfterOpenable(sim, openableAt);
    qInfo("\"V\" sent %lld ms after the port was reported open", v);
    // 100 ms, a 150 ms break, 300 ms.
    QVERIFY2(v >= 540 && v < 1200, qPrintable(QString::number(v)));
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
    main->startSearch();
    if (found.isEmpty()) {
        const QString openable = device.path() + QStringLiteral(" is openable");
        QTRY_VERIFY_WITH_TIMEOUT(main->count(openable) >= 2, 5000);
        QVERIFY(main->found.isEmpty());
        QVERIFY(main->log.contains(QStringLiteral("re: ") + QString::fromLatin1(firstPiece)));
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(main->found, QStringList { found }, 5000);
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

    main->startSearch();
    QTRY_COMPARE_WITH_TIMEOUT(main->found, QStringList { QStringLiteral("V1.7") }, 8000);
    QCOMPARE(main->link.device(), last->portPath());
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
    main->startSearch();
    QTRY_COMPARE_WITH_TIMEOUT(main->found.size(), 1, 5000);

    sim->setSilent(true);
    main->link.Tim_SleepTimer();
    QCOMPARE(main->drops, 1);
    QCOMPARE(main->title, ModelTitle());
    QVERIFY(!main->link.isActive());
    QVERIFY(main->link.device().isEmpty());
    QVERIFY(!main->SearchThread->MainLinkActive);
    QVERIFY(main->log.contains(Messages::text(Msg::NotConnected)));

    // The search runs again; the silent controller is not taken.
    const QString openable = sim->portPath() + QStringLiteral(" is openable");
    const int before = main->count(openable);
    QTRY_VERIFY_WITH_TIMEOUT(main->count(openable) > before, 3000);
    QCOMPARE(main->found.size(), 1);

    // Plugged in again and answering: found and connected again.
    sim->setSilent(false);
    sim->replug();
    QTRY_COMPARE_WITH_TIMEOUT(main->found.size(), 2, 5000);
    QVERIFY(main->link.isActive());
    QVERIFY(main->title.endsWith(QStringLiteral("V1.1")));
}

void TestSearch::foundHandlerThatThrows()
{
    // An error escaping the found handler ends that pass only.
    ControllerSimulator *sim = addSim();
    setPorts({ sim->portPath() });
    main->afterFound = [] { throw std::runtime_error("identification failed"); };
    main->startSearch();
    QTRY_COMPARE_WITH_TIMEOUT(main->found.size(), 1, 5000);
    main->afterFound = nullptr;
    main->DropLink();
    QTRY_COMPARE_WITH_TIMEOUT(main->found.size(), 2, 5000);
    QVERIFY(!main->SearchThread->isTerminated());
}

void TestSearch::unplugWhileIdle()
{
    ControllerSimulator *sim = addSim();
    setPorts({ sim->portPath() });
    main->startSearch();
    QTRY_COMPARE_WITH_TIMEOUT(main->found.size(), 1, 5000);

    QElapsedTimer lost;
    lost.start();
    sim->unplug();
    QTRY_COMPARE_WITH_TIMEOUT(main->drops, 1, 1000);
    qInfo("title back to the model title %lld ms after the unplug", lost.elapsed());
    QCOMPARE(main->title, ModelTitle());
    QVERIFY(main->link.device().isEmpty());

    sim->replug();
    QTRY_COMPARE_WITH_TIMEOUT(main->found.size(), 2, 5000);
    QCOMPARE(main->link.device(), sim->portPath());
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
    main->startSearch();
    const QString foundAt = QStringLiteral("Found controller at ") + controller->portPath();
    QTRY_VERIFY_WITH_TIMEOUT(main->log.contains(foundAt), 5000);
    controller->unplug();
    const QString lost2 = controller->portPath() + QStringLiteral(" is lost2");
    QTRY_VERIFY_WITH_TIMEOUT(main->log.contains(lost2), 3000);
    QVERIFY(main->link.device().isEmpty());
    QVERIFY(main->found.isEmpty());

    // The next pass finds nothing new but tries the same port again.
    QTRY_VERIFY_WITH_TIMEOUT(main->count(lost2) >= 2, 4000);
    controller->replug();
    QTRY_COMPARE_WITH_TIMEOUT(main->found, QStringList { QStringLiteral("V1.1") }, 5000);
    QCOMPARE(main->link.device(), controller->portPath());
}

void TestSearch::mainPortIsNeverProbed()
{
    ControllerSimulator *sim = addSim();
    QTemporaryDir dir;
    const QString gone = dir.filePath(QStringLiteral("gone"));

    // The window still names a port that can be opened: taken back, not probed.
    setPorts({ sim->portPath() });
    main->link.setDevice(sim->portPath());
    main->startSearch();
    const QString active = sim->portPath() + QStringLiteral(" is active in main");
    QTRY_VERIFY_WITH_TIMEOUT(main->log.contains(active), 3000);
    QTRY_VERIFY(main->SearchThread->MainLinkActive);
    QVERIFY(main->link.isActive());
    QVERIFY(main->found.isEmpty());
    QVERIFY(sim->received().isEmpty());
    QVERIFY(main->stopSearch(3000));

    // It names a port that has gone: reported, and the name is emptied.
    main->link.close();
    setPorts({ gone });
    main->link.setDevice(gone);
    main->startSearch();
    QTRY_VERIFY_WITH_TIMEOUT(main->log.contains(gone + QStringLiteral(" is lost")), 3000);
    QTRY_VERIFY(main->link.device().isEmpty());
    QVERIFY(!main->SearchThread->MainLinkActive);
}

void TestSearch::closingDuringProbe()
{
    ControllerSimulator *busy = addSim();
    ControllerSimulator *next = addSim();
    busy->setSilent(true);
    setPorts({ busy->portPath(), next->portPath() });
    main->startSearch();
    QTRY_VERIFY_WITH_TIMEOUT(
        main->log.contains(busy->portPath() + QStringLiteral(" is openable")), 3000);
    const int logged = int(main->log.size());
    QElapsedTimer closing;
    closing.start();
    main->SearchThread->Searching = false;
    QTRY_VERIFY_WITH_TIMEOUT(main->SearchThread->isTerminated(), 3000);
    qInfo("thread ended %lld ms after the close request", closing.elapsed());
    // The probe ran to its end, "V" included, and the next port was not touched.
    QVERIFY2(closing.elapsed() >= 400, qPrintable(QString::number(closing.elapsed())));
    QCOMPARE(busy->received(), QByteArray("V"));
    QVERIFY(next->received().isEmpty());
    // No event after the close request.
    QCOMPARE(main->log.size(), logged);
}

void TestSearch::closingWhileIdle()
{
    ControllerSimulator *sim = addSim();
    setPorts({ sim->portPath() });
    main->startSearch();
    QTRY_COMPARE_WITH_TIMEOUT(main->found.size(), 1, 5000);
    QElapsedTimer closing;
    closing.start();
    main->link.close(); // as the window does first
    QVERIFY(main->stopSearch(1000));
    qInfo("idle thread ended %lld ms after the close request", closing.elapsed());
    QVERIFY(!main->link.isActive());
}

QTEST_GUILESS_MAIN(TestSearch)
#include "tst_search.moc"
