// The window's copy of the wire log: the last lines, bounded by their number
// and their size, and the taps reach it from any thread until it is removed.
#include "WireLog.h"
#include "WireRing.h"

#include <QtTest>
#include <thread>

class TestWireRing : public QObject
{
    Q_OBJECT
private slots:
    void keepsTheLast_data();
    void keepsTheLast();
    void tapsReachTheSinkUntilRemoved();
};

void TestWireRing::keepsTheLast_data()
{
    QTest::addColumn<int>("maxLines");
    QTest::addColumn<int>("maxBytes");
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("bytesEach"); // data bytes of each entry
    QTest::addColumn<int>("kept");
    QTest::addColumn<bool>("cut"); // the lines kept end with "..."
    QTest::newRow("room for all") << 10 << 100000 << 5 << 4 << 5 << false;
    QTest::newRow("by the number of lines") << 10 << 100000 << 25 << 4 << 10 << false;
    // About 40 bytes of time and port, plus the data: 100 bytes a line.
    QTest::newRow("by their size") << 1000 << 1000 << 50 << 60 << 10 << false;
    QTest::newRow("a flood's line cut") << 1000 << 1000 << 3 << 5000 << 3 << true;
}

void TestWireRing::keepsTheLast()
{
    QFETCH(int, maxLines);
    QFETCH(int, maxBytes);
    QFETCH(int, entries);
    QFETCH(int, bytesEach);
    QFETCH(int, kept);
    QFETCH(bool, cut);
    WireRing ring(maxLines, maxBytes);
    for (int i = 0; i < entries; ++i) {
        QByteArray bytes = QByteArray::number(i).rightJustified(4, '0');
        bytes += QByteArray(bytesEach - 4, 'x');
        ring.take({ 0, WireLog::Direction::Sent, QStringLiteral("/dev/ttyUSB0"), bytes });
    }
    const QList<QByteArray> lines = ring.lines();
    QCOMPARE(lines.size(), kept);
    QCOMPARE(ring.dropped(), qint64(entries - kept));
    qint64 size = 0;
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray number = QByteArray::number(entries - kept + i).rightJustified(4, '0');
        QVERIFY2(lines.at(i).startsWith("1970-01-01T00:00:00.000Z /dev/ttyUSB0 > " + number),
            lines.at(i).left(60).constData());
        QCOMPARE(lines.at(i).endsWith("..."), cut);
        size += lines.at(i).size();
    }
    QVERIFY(size <= maxBytes);
}

void TestWireRing::tapsReachTheSinkUntilRemoved()
{
    WireRing ring;
    WireLog::sent(QStringLiteral("before"), "A");
    WireLog::addSink(&ring);
    std::thread search([] { WireLog::received(QStringLiteral("p"), QByteArray("V1.1\n")); });
    search.join();
    WireLog::note(QStringLiteral("p"), QStringLiteral("closed\nnow"));
    WireLog::removeSink(&ring);
    WireLog::sent(QStringLiteral("after"), "X");
    const QList<QByteArray> lines = ring.lines();
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines.at(0).endsWith(" p < V1.1\\n"));
    QVERIFY(lines.at(1).endsWith(" p ! closed\\nnow"));
}

QTEST_GUILESS_MAIN(TestWireRing)
#include "tst_wirering.moc"
