// Sessions coming to an end, as a command-line tool has them: several at
// once, connected or still probing a silent port, stopped first or freed
// at once, or never started. Their
// ports and timers belong to their threads and must go with them.
#include "ControllerSession.h"
#include "ControllerSimulator.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <vector>

class TestSessionEnd : public QObject
{
    Q_OBJECT
private slots:
    void severalSessionsEnd_data();
    void severalSessionsEnd();
    void neverStarted();
};

void TestSessionEnd::severalSessionsEnd_data()
{
    QTest::addColumn<bool>("stopFirst");
    QTest::newRow("stopped, then freed") << true;
    QTest::newRow("freed while connected") << false;
}

void TestSessionEnd::severalSessionsEnd()
{
    QFETCH(bool, stopFirst);

    QTemporaryDir data;
    std::vector<std::unique_ptr<ControllerSimulator>> sims;
    std::vector<std::unique_ptr<ControllerSession>> sessions;
    for (int i = 0; i < 3; ++i) {
        sims.push_back(std::make_unique<ControllerSimulator>());
        QVERIFY(sims.back()->loadMemoryFile(QStringLiteral(QUELLIN_SIM_DEMO_MEMORY)));
        QVERIFY2(sims.back()->start(), qPrintable(sims.back()->lastError()));
        // The last one never answers: its session goes on probing.
        sims.back()->setSilent(i == 2);
        ControllerSession::Options options;
        options.ports = QStringList { sims.back()->portPath() };
        options.dataFolder = data.path();
        sessions.push_back(std::make_unique<ControllerSession>(options));
        sessions.back()->start();
    }
    for (int i = 0; i < 2; ++i)
        QTRY_VERIFY_WITH_TIMEOUT(
            sessions[i]->keepAliveActive() && !sessions[i]->isExchangeRunning(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(sims[2]->received().count('V') >= 2, 5000);

    if (stopFirst) {
        for (const auto &session : sessions)
            session->requestStop();
        for (const auto &session : sessions)
            QTRY_VERIFY_WITH_TIMEOUT(session->isStopped(), 5000);
        QVERIFY(!sessions.front()->isLinkActive());
        QVERIFY(sessions.front()->device().isEmpty());
        // A stopped session takes no more requests: nothing reaches the line.
        sims.front()->clearTranscript();
        sessions.front()->requestRead();
        QTest::qWait(300);
        QCOMPARE(sims.front()->received(), QByteArray());
    }
    // Freed in the order they were made, with the simulators still there:
    // a port freed off its thread crashed here.
    sessions.clear();
    for (const auto &sim : sims)
        QVERIFY(!sim->portOpenByHost());
}

void TestSessionEnd::neverStarted()
{
    ControllerSession::Options options;
    options.ports = QStringList { QStringLiteral("/nonexistent/port") };
    auto session = std::make_unique<ControllerSession>(options);
    session->requestRead();
    session->requestStop();
    QVERIFY(!session->isLinkActive());
    QVERIFY(!session->isStopped());
    session.reset();
}

QTEST_GUILESS_MAIN(TestSessionEnd)
#include "tst_sessionend.moc"
