// The network port against peers that misbehave on 127.0.0.1: whatever a
// peer sends or leaves unread, the port holds a bounded amount of it, drops
// the connection past a bound as a lost link, names the peer and what it did,
// and reports nothing as stored. Each peer stops by itself after a limit, so
// that a port that kept taking would fail here instead of hanging.
#include "ControllerLink.h"
#include "HostilePeer.h"
#include "MemoryProtocol.h"
#include "Rfc2217Port.h"
#include "WireLog.h"
#include "WireRing.h"

#include <QSignalSpy>
#include <QtTest>

Q_DECLARE_METATYPE(HostilePeer::Kind)

namespace
{

// The link's log, kept.
struct Logged {
    QStringList lines;
    explicit Logged(ControllerLink &link)
    {
        QObject::connect(&link, &ControllerLink::logText, [this](const QString &t) { lines << t; });
    }
    bool contains(const QString &text) const
    {
        for (const QString &line : lines)
            if (line.contains(text))
                return true;
        return false;
    }
};

} // namespace

class TestHostilePeer : public QObject
{
    Q_OBJECT
private slots:
    void notOpened_data();
    void notOpened();
    void droppedAfterTheOpen_data();
    void droppedAfterTheOpen();
    void endlessAnswersKeepTheLastOfEachKind();
};

void TestHostilePeer::notOpened_data()
{
    QTest::addColumn<HostilePeer::Kind>("kind");
    QTest::addColumn<QString>("error");
    QTest::newRow("flood") << HostilePeer::Kind::Flood
                           << QStringLiteral("sent more than 65536 bytes without waiting for them "
                                             "to be read");
    QTest::newRow("endless subnegotiation")
        << HostilePeer::Kind::EndlessSubnegotiation
        << QStringLiteral("sent more than 64 bytes of an option subnegotiation without ending it");
}

void TestHostilePeer::notOpened()
{
    QFETCH(HostilePeer::Kind, kind);
    QFETCH(QString, error);
    HostilePeer peer(kind, 64 << 20);
    QVERIFY(peer.start());
    ControllerLink link;
    link.setDevice(peer.portName());
    QVERIFY(!link.open());
    QVERIFY(!link.isActive());
    QCOMPARE(link.port()->openProblem(), PortAccess::Unavailable);
    QCOMPARE(link.port()->errorText(), peer.portName() + QLatin1Char(' ') + error);
    // Dropped at the bound, not after the peer's limit, and not asked again.
    QVERIFY2(peer.sent() < (8 << 20), qPrintable(QString::number(peer.sent())));
}

void TestHostilePeer::droppedAfterTheOpen_data()
{
    QTest::addColumn<HostilePeer::Kind>("kind");
    QTest::addColumn<QString>("error");
    QTest::newRow("flood after the open")
        << HostilePeer::Kind::FloodAfterOpen
        << QStringLiteral("sent more than 4096 bytes without a pause: no reply of the controller "
                          "is that long");
    QTest::newRow("never reads") << HostilePeer::Kind::NeverReads
                                 << QStringLiteral("read nothing of more than 65536 bytes sent "
                                                   "to it");
}

void TestHostilePeer::droppedAfterTheOpen()
{
    QFETCH(HostilePeer::Kind, kind);
    QFETCH(QString, error);
    HostilePeer peer(kind, 256 << 20);
    QVERIFY(peer.start());
    ControllerLink link;
    Logged log(link);
    MemoryProtocol protocol(link);
    WireRing wire;
    WireLog::addSink(&wire);
    link.setDevice(peer.portName());
    QVERIFY(link.open());
    QSignalSpy lost(&link, &ControllerLink::lost);
    // A write begun on it: the wake-up's "V" sets the flood off; the
    // refusals the peer asks for pile up meanwhile.
    int stored = -1;
    QVERIFY(!protocol.WriteMemory(5, 0xff, 1, &stored));
    QCOMPARE(stored, 0);
    QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 20000);
    QVERIFY(!link.isActive());
    QVERIFY(link.ReceiveBuffer.isEmpty());
    QVERIFY2(log.contains(peer.portName() + QLatin1Char(' ') + error),
        qPrintable(log.lines.join(QLatin1Char('\n')).right(2000)));
    // The log never holds a whole buffer.
    for (const QString &line : qAsConst(log.lines))
        QVERIFY2(line.size() < 1024, qPrintable(line.left(100)));
    QCOMPARE(lost.count(), 1);
    // The wire log says why, once.
    WireLog::removeSink(&wire);
    const QByteArray dropped = ' ' + peer.portName().toUtf8()
        + " ! dropped: " + peer.portName().toUtf8() + ' ' + error.toUtf8();
    const QList<QByteArray> lines = wire.lines();
    QCOMPARE(std::count_if(lines.begin(), lines.end(),
                 [&](const QByteArray &l) { return l.endsWith(dropped); }),
        qsizetype(1));
}

void TestHostilePeer::endlessAnswersKeepTheLastOfEachKind()
{
    HostilePeer peer(HostilePeer::Kind::EndlessAnswers, 32 << 20);
    QVERIFY(peer.start());
    Rfc2217Port port;
    QVERIFY(port.open(peer.portName()));
    // Answers are what a server may send: the port stays, and keeps one of
    // each kind however many came.
    QElapsedTimer clock;
    clock.start();
    while (peer.sent() < (4 << 20) && clock.elapsed() < 20000)
        port.waitForReadyRead(10);
    QVERIFY(peer.sent() >= (4 << 20));
    QVERIFY(port.isOpen());
    const QList<Rfc2217Codec::Answer> answers = port.answers();
    QCOMPARE(answers.size(), 4);
    for (const Rfc2217Codec::Answer &a : answers)
        QVERIFY(a.command >= 101 && a.command <= 104);
    QCOMPARE(port.bytesAvailable(), qint64(0));
}

QTEST_GUILESS_MAIN(TestHostilePeer)
#include "tst_hostilepeer.moc"
