// The back-off after failed connections: the delays of a run of failures,
// and which failure of a run is told.
#include "ConnectionRetry.h"

#include <QtTest>

class TestConnectionRetry : public QObject
{
    Q_OBJECT
private slots:
    void delays_data();
    void delays();
    void runsPerPluggingIn();
};

void TestConnectionRetry::delays_data()
{
    QTest::addColumn<int>("failures"); // failed connections before this one
    QTest::addColumn<int>("delay"); // ms the port is then left alone

    QTest::newRow("first") << 0 << 1000;
    QTest::newRow("second") << 1 << 2000;
    QTest::newRow("third") << 2 << 4000;
    QTest::newRow("fifth") << 4 << 16000;
    QTest::newRow("sixth: capped") << 5 << 30000;
    QTest::newRow("hundredth: capped") << 99 << 30000;
}

void TestConnectionRetry::delays()
{
    QFETCH(int, failures);
    QFETCH(int, delay);
    ConnectionRetry retry;
    retry.begin(QStringLiteral("/dev/ttyUSB0"), QStringLiteral("plugged in once"));
    QVERIFY(!retry.inRun()); // the first failure is told
    for (int i = 0; i < failures; ++i)
        retry.failed();
    QCOMPARE(retry.failed(), delay);
    QVERIFY(retry.inRun()); // the next is not
    // A connection that succeeds ends the run: the next failure starts anew.
    retry.end();
    QVERIFY(!retry.inRun());
    QCOMPARE(retry.failed(), 1000);
}

// Each port as plugged in has a run of its own: a second faulty controller is
// told at once and starts at 1 s, and so does the first one plugged in again.
void TestConnectionRetry::runsPerPluggingIn()
{
    const QString first = QStringLiteral("/dev/ttyUSB0");
    const QString second = QStringLiteral("/dev/ttyUSB1");
    ConnectionRetry retry;
    retry.begin(first, QStringLiteral("a"));
    QCOMPARE(retry.failed(), 1000);
    retry.begin(first, QStringLiteral("a"));
    QVERIFY(retry.inRun());
    QCOMPARE(retry.failed(), 2000);

    retry.begin(second, QStringLiteral("b"));
    QVERIFY(!retry.inRun());
    QCOMPARE(retry.failed(), 1000);
    retry.begin(first, QStringLiteral("a")); // the first port's run goes on
    QVERIFY(retry.inRun());
    QCOMPARE(retry.failed(), 4000);

    retry.begin(first, QStringLiteral("a, plugged in again"));
    QVERIFY(!retry.inRun());
    QCOMPARE(retry.failed(), 1000);
}

QTEST_APPLESS_MAIN(TestConnectionRetry)
#include "tst_connectionretry.moc"
