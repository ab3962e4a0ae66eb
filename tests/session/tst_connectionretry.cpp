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

QTEST_APPLESS_MAIN(TestConnectionRetry)
#include "tst_connectionretry.moc"
