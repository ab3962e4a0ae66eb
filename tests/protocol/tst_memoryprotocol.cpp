// Memory reads and writes against the simulated controller, byte for byte.
#include "ProtocolFixture.h"

#include <QSignalSpy>
#include <QtTest>

namespace
{

using Filter = std::function<QByteArray(const QByteArray &, const QByteArray &)>;

// A reply filter that changes only the replies to `command`.
Filter onCommand(const QByteArray &command, std::function<QByteArray(const QByteArray &)> change)
{
    return [command, change](const QByteArray &c, const QByteArray &reply) {
        return c == command ? change(reply) : reply;
    };
}

// The faults the failure tables switch on before the operation.
enum class Fault {
    StrayByteAfterEcho, // a byte behind the "A" echo
    LineFeedAfterRead, // "R" answered with a line feed behind the number
    ReplyForOtherAddress, // "R" answered for address 4
    WrongReadBack, // the byte read back after "UW" is not the one written
    DataEchoWithoutLineFeed, // "D0007" echoed without its line feed
    StoreUnanswered, // silence from "UW" on
    PortClosed, // the link is closed before the operation
};

void inject(ProtocolFixture &f, Fault fault)
{
    switch (fault) {
    case Fault::StrayByteAfterEcho:
        f.sim.setStrayByteAfterEcho(true);
        break;
    case Fault::LineFeedAfterRead:
        f.sim.setReplyFilter(onCommand("R", [](const QByteArray &r) { return r + '\n'; }));
        break;
    case Fault::ReplyForOtherAddress:
        f.sim.setReplyFilter(onCommand("R", [](const QByteArray &) { return "R4:17"; }));
        break;
    case Fault::WrongReadBack:
        f.sim.setWrongReadBackAt(35);
        break;
    case Fault::DataEchoWithoutLineFeed:
        f.sim.setReplyFilter(
            onCommand("D0007", [](const QByteArray &r) { return r.left(r.size() - 1); }));
        break;
    case Fault::StoreUnanswered:
        f.sim.setSilentAfter("UW", 0);
        break;
    case Fault::PortClosed:
        f.link.close();
        break;
    }
}

// Everything the host wrote has been written when the operation returns; the
// simulator may take a moment to read it.
void expectReceived(const ProtocolFixture &f, const QByteArray &bytes)
{
    if (!bytes.isEmpty())
        QVERIFY(f.sim.waitForReceived(bytes, 2000));
    QCOMPARE(f.sim.received(), bytes);
}

} // namespace

class TestMemoryProtocol : public QObject
{
    Q_OBJECT
private slots:
    void readSendsAddressSlowlyThenReads();
    void adjacentReadsShareTheAddress();
    void readFailures_data();
    void readFailures();
    void lateReplyMissesThePause();
    void overlongReply_data();
    void overlongReply();
    void writeOneByte();
    void writeTwoBytesLittleEndian();
    void writeFailures_data();
    void writeFailures();
};

void TestMemoryProtocol::readSendsAddressSlowlyThenReads()
{
    ProtocolFixture f;
    QVERIFY(f.start());
    f.sim.setSettingsMemory(3, QByteArray("\x01\x02", 2));

    quint32 value = 0;
    QVERIFY2(f.protocol.ReadMemory(3, value, 2), qPrintable(f.log.join(QLatin1Char('|'))));
    QCOMPARE(value, 513u);
    QCOMPARE(f.protocol.CurrentAddress, 5);

    // The "R"s go out only once the whole echo is in.
    const QList<QByteArray> turns = f.conversation();
    QVERIFY(turns.size() >= 4);
    QCOMPARE(turns.mid(0, 2), (QList<QByteArray> { "> A0003", "< A:0003OK\n" }));
    QCOMPARE(f.sim.received(), QByteArray("A0003RR"));
    QCOMPARE(f.sim.sent(), QByteArray("A:0003OK\nR3:1R4:2"));

    // One byte at a time with at least 1 ms after each, as the host writes
    // them.
    const QList<ProtocolFixture::Write> writes = f.hostWrites();
    QVERIFY(writes.size() >= 5);
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(writes[i].bytes, QByteArray(1, "A0003"[i]));
        if (i > 0)
            QVERIFY2(writes[i].ns - writes[i - 1].ns >= 900'000,
                qPrintable(QString::number(writes[i].ns - writes[i - 1].ns)));
    }
    QVERIFY(f.log.contains(QStringLiteral("R3:1R4:2")));
}

void TestMemoryProtocol::adjacentReadsShareTheAddress()
{
    ProtocolFixture f;
    QVERIFY(f.start());
    f.sim.setSettingsMemory(3, QByteArray("\x01\x02\x2a\x05", 4));
    f.sim.setIdMemory(14, QByteArray("AB"));
    f.sim.setSettingsMemory(16, QByteArray("\x63", 1));

    quint32 value = 0;
    QVERIFY(f.protocol.ReadMemory(3, value, 2));
    QVERIFY(f.protocol.ReadMemory(5, value, 1));
    QCOMPARE(value, 42u);
    QCOMPARE(f.sim.received(), QByteArray("A0003RRR"));

    // One pointer serves both memories.
    f.sim.clearTranscript();
    QVERIFY(f.protocol.ReadIdMemory(14, value, 2));
    QCOMPARE(value, quint32('A' + 'B' * 256));
    QVERIFY(f.protocol.ReadMemory(16, value, 1));
    QCOMPARE(value, 99u);
    QCOMPARE(f.sim.received(), QByteArray("A0014GGR"));
    QCOMPARE(f.sim.sent(), QByteArray("A:0014OK\nG14;65G15;66R16:99"));
    QCOMPARE(f.protocol.CurrentAddress, 17);

    // No byte read still leaves the pointer at the selected address.
    f.sim.clearTranscript();
    value = 5;
    QVERIFY(f.protocol.ReadMemory(3, value, 0));
    QCOMPARE(value, 0u);
    QVERIFY(f.protocol.ReadMemory(3, value, 1));
    QCOMPARE(value, 1u);
    QCOMPARE(f.sim.received(), QByteArray("A0003R"));
}

void TestMemoryProtocol::readFailures_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QString>("logLine");
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<int>("currentAfter");
    QTest::addColumn<int>("minMs");

    QTest::newRow("echo with a stray byte")
        << Fault::StrayByteAfterEcho << QStringLiteral("Read error (A:0003OK\n) (A:0003OK\n#)")
        << QByteArray("A0003") << -1 << 1000;
    QTest::newRow("line feed behind the number")
        << Fault::LineFeedAfterRead << QStringLiteral("Number read error (17\n)")
        << QByteArray("A0003R") << -1 << 0;
    QTest::newRow("reply for another address")
        << Fault::ReplyForOtherAddress << QStringLiteral("Read error at begin (R3:) (R4:17)")
        << QByteArray("A0003R") << -1 << 0;
    QTest::newRow("port closed") << Fault::PortClosed << QString() << QByteArray() << 9 << 0;
}

void TestMemoryProtocol::readFailures()
{
    QFETCH(Fault, fault);
    QFETCH(QString, logLine);
    QFETCH(QByteArray, received);
    QFETCH(int, currentAfter);
    QFETCH(int, minMs);

    ProtocolFixture f;
    QVERIFY(f.start());
    f.sim.setSettingsMemory(3, QByteArray("\x11", 1));
    inject(f, fault);
    // A stale cached address: an "A" is due.
    f.protocol.CurrentAddress = 9;

    const ProtocolFixture::Stopwatch clock;
    quint32 value = 0;
    QVERIFY(!f.protocol.ReadMemory(3, value, 1));
    QVERIFY(clock.elapsed() >= minMs);
    QVERIFY(clock.elapsed() < minMs + 3000);
    QCOMPARE(f.protocol.CurrentAddress, currentAfter);
    if (logLine.isEmpty())
        QVERIFY(f.log.isEmpty());
    else
        QVERIFY2(f.log.contains(logLine), qPrintable(f.log.join(QLatin1Char('|'))));
    expectReceived(f, received);
}

void TestMemoryProtocol::overlongReply_data()
{
    QTest::addColumn<int>("size"); // bytes of the reply to "R"
    QTest::addColumn<bool>("dropped");
    QTest::newRow("long, a bad reply") << 3000 << false;
    QTest::newRow("longer than any reply") << 5000 << true;
}

void TestMemoryProtocol::overlongReply()
{
    QFETCH(int, size);
    QFETCH(bool, dropped);
    ProtocolFixture f;
    QVERIFY(f.start());
    f.sim.setReplyFilter([size](const QByteArray &command, const QByteArray &reply) {
        return command == "R" ? QByteArray(size, 'x') : reply;
    });
    QSignalSpy lost(&f.link, &ControllerLink::lost);
    quint32 value = 0;
    QVERIFY(!f.protocol.ReadMemory(3, value, 1));
    // Beyond what the link takes, the port is dropped as a lost one.
    QCOMPARE(lost.count(), dropped ? 1 : 0);
    QCOMPARE(f.link.isActive(), !dropped);
    // The log shows the reply's head only.
    QVERIFY(!f.log.isEmpty());
    for (const QString &line : qAsConst(f.log))
        QVERIFY2(line.size() < 600, qPrintable(line.left(80)));
    if (!dropped)
        QVERIFY2(f.log.contains(QStringLiteral("Read error at begin (R3:) (")
                     + QString(512 - 27, QLatin1Char('x')) + QStringLiteral("... (3028 bytes)")),
            qPrintable(f.log.join(QLatin1Char('|')).left(200)));
}

void TestMemoryProtocol::lateReplyMissesThePause()
{
    ProtocolFixture f;
    QVERIFY(f.start());
    f.sim.setSettingsMemory(3, QByteArray("\x05\x06", 2));
    quint32 value = 0;
    QVERIFY(f.protocol.ReadMemory(3, value, 1));

    // The controller's own timing: after "R" and its 10 ms, 110 ms and no
    // more. A reply 400 ms late is not waited for.
    f.protocol.setReplyPauseMs(MemoryProtocol::DefaultReplyPauseMs);
    f.sim.setReplyDelayMs(400);
    f.sim.clearTranscript();
    f.log.clear();
    const ProtocolFixture::Stopwatch clock;
    QVERIFY(!f.protocol.ReadMemory(4, value, 1));
    QVERIFY(clock.elapsed() >= 120);
    QVERIFY2(f.log.contains(QStringLiteral("Read error at begin (R4:) ()")),
        qPrintable(f.log.join(QLatin1Char('|'))));
    QCOMPARE(f.protocol.CurrentAddress, -1);
    expectReceived(f, "R");

    // The late reply is discarded by the next operation, which starts anew.
    QTRY_COMPARE_WITH_TIMEOUT(f.link.ReceiveBuffer, QByteArray("R4:6"), 3000);
    f.protocol.setReplyPauseMs(ProtocolFixture::LoadedReplyPauseMs + 400);
    QVERIFY(f.protocol.ReadMemory(4, value, 1));
    QCOMPARE(value, 6u);
    expectReceived(f, "RA0004R");
}

void TestMemoryProtocol::writeOneByte()
{
    ProtocolFixture f;
    QVERIFY(f.start());
    f.protocol.CurrentAddress = 35; // a write sends its "A" anyway
    QVERIFY(f.protocol.WriteMemory(35, 7, 1));
    QCOMPARE(f.conversation(),
        (QList<QByteArray> { "> D0007", "< D:0007OK\n", "> A0035", "< A:0035OK\n", "> UW",
            "< UWOK\n", "> R", "< R35:7" }));
    QCOMPARE(f.protocol.CurrentAddress, 36);
    QCOMPARE(f.sim.settingsMemory(35, 1), QByteArray("\x07", 1));
}

void TestMemoryProtocol::writeTwoBytesLittleEndian()
{
    ProtocolFixture f;
    QVERIFY(f.start());
    QVERIFY(f.protocol.WriteMemory(8, 0x1234, 2));
    QCOMPARE(f.conversation(),
        (QList<QByteArray> { "> D0052", "< D:0052OK\n", "> A0008", "< A:0008OK\n", "> UW",
            "< UWOK\n", "> R", "< R8:52", "> D0018", "< D:0018OK\n", "> A0009", "< A:0009OK\n",
            "> UW", "< UWOK\n", "> R", "< R9:18" }));
    QCOMPARE(f.sim.settingsMemory(8, 2), QByteArray("\x34\x12", 2));
    QCOMPARE(f.protocol.CurrentAddress, 10);
}

void TestMemoryProtocol::writeFailures_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QString>("logLine");
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<int>("currentAfter");
    QTest::addColumn<int>("minMs");

    QTest::newRow("wrong read-back")
        << Fault::WrongReadBack << QStringLiteral("Verify error at adress (35)")
        << QByteArray("D0007A0035UWR") << 36 << 0;
    QTest::newRow("echo without line feed")
        << Fault::DataEchoWithoutLineFeed << QStringLiteral("Write error (D:0007OK\n) (D:0007OK)")
        << QByteArray("D0007") << -1 << 1000;
    QTest::newRow("store unanswered")
        << Fault::StoreUnanswered << QStringLiteral("Write error (UWOK\n) ()")
        << QByteArray("D0007A0035UW") << -1 << 1000;
    QTest::newRow("read-back with line feed")
        << Fault::LineFeedAfterRead << QStringLiteral("Number read error (7\n)")
        << QByteArray("D0007A0035UWR") << -1 << 0;
    QTest::newRow("port closed") << Fault::PortClosed << QString() << QByteArray() << 12 << 0;
}

void TestMemoryProtocol::writeFailures()
{
    QFETCH(Fault, fault);
    QFETCH(QString, logLine);
    QFETCH(QByteArray, received);
    QFETCH(int, currentAfter);
    QFETCH(int, minMs);

    ProtocolFixture f;
    QVERIFY(f.start());
    inject(f, fault);
    f.protocol.CurrentAddress = 12;

    const ProtocolFixture::Stopwatch clock;
    QVERIFY(!f.protocol.WriteMemory(35, 7, 1));
    QVERIFY(clock.elapsed() >= minMs);
    QVERIFY(clock.elapsed() < minMs + 3000);
    QCOMPARE(f.protocol.CurrentAddress, currentAfter);
    if (logLine.isEmpty())
        QVERIFY(f.log.isEmpty());
    else
        QVERIFY2(f.log.contains(logLine), qPrintable(f.log.join(QLatin1Char('|'))));
    expectReceived(f, received);
}

QTEST_GUILESS_MAIN(TestMemoryProtocol)
#include "tst_memoryprotocol.moc"
