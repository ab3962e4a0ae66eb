// Finding the settings block and reading the serial number against the
// simulated controller.
#include "ControllerIdentity.h"
#include "ProtocolFixture.h"

#include <QtTest>

namespace
{

using Outcome = ControllerIdentity::BlockSearch;

// The identification on the fixture's link, its progress recorded.
struct Identification {
    explicit Identification(ProtocolFixture &f, int progress)
        : identity(f.protocol)
        , progress(progress)
    {
        // Both callbacks capture this, so the object has to stay at one address for as long as
        // identity may call them.
        identity.onProgress = [this](int position) {
            this->progress = position;
            ++progressSteps;
        };
        identity.stopAsked = [this] { return stop; };
    }
    ControllerIdentity identity;
    int progress;
    int progressSteps = 0;
    bool stop = false;
};

// Kept in the table as int. The two read faults differ in how many "R"s are still answered: none
// for MarkerReadFails, one for VersionReadFails.
enum Fault { NoFault, MarkerReadFails, VersionReadFails, StopAsked };

} // namespace

// The two tests that talk to the simulator build a new fixture for each row, so a fault or a
// cached address does not carry over to the next row.
class TestControllerIdentity : public QObject
{
    Q_OBJECT
private slots:
    void findSettingsBlock_data();
    void findSettingsBlock();
    void readSerialNumber_data();
    void readSerialNumber();
    void completeSerialNumber_data();
    void completeSerialNumber();
};

// The last column spells out the search: "A0000" sets the pointer and each "R" reads one byte and
// moves the pointer on. With the marker at 0, the first "R" gets 0xaa and the second the version,
// hence "A0000RR".
void TestControllerIdentity::findSettingsBlock_data()
{
    QTest::addColumn<QByteArray>("memory"); // from address 0 on
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("base");
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("lastVersion");
    QTest::addColumn<QByteArray>("received");

    // The pair aa 02 at address 5 looks like a valid header, so a search that went on past address
    // 1 would find it and fail the row.
    const QByteArray noMarker("\x00\x00\x00\x00\x00\xaa\x02", 7);
    QTest::newRow("marker at 0, version 2")
        << QByteArray("\xaa\x02", 2) << int(NoFault) << int(Outcome::Found) << 0 << 2 << 2
        << QByteArray("A0000RR");
    // Three reads under one address: byte 0 is no marker, byte 1 is, and byte 2 holds the version.
    QTest::newRow("marker at 1, version 1")
        << QByteArray("\x00\xaa\x01", 3) << int(NoFault) << int(Outcome::Found) << 1 << 1 << 1
        << QByteArray("A0000RRR");
    // A refused version does not end the search. Two reads have moved the pointer to 2, so trying
    // address 1 needs a new "A0001". The byte there is 3, no marker. lastVersion still reports the
    // 3, while SettingsVersion stays 0.
    QTest::newRow("marker at 0, version 3")
        << QByteArray("\xaa\x03\x00", 3) << int(NoFault) << int(Outcome::Refused) << 0 << 0 << 3
        << QByteArray("A0000RRA0001R");
    QTest::newRow("no marker at 0 or 1") << noMarker << int(NoFault) << int(Outcome::Refused) << 0
                                         << 0 << 0 << QByteArray("A0000RR");
    // Asked to stop (the session stops, the window closes): after address 0.
    QTest::newRow("stop asked") << noMarker << int(StopAsked) << int(Outcome::Stopped) << 0 << 0
                                << 0 << QByteArray("A0000R");
    // The single "R" stays unanswered, and neither a retry nor a try at address 1 follows.
    QTest::newRow("marker read fails")
        << QByteArray("\xaa\x02", 2) << int(MarkerReadFails) << int(Outcome::ReadFailed) << 0 << 0
        << 0 << QByteArray("A0000R");
    // The marker has been seen here, but lastVersion stays 0 because no version byte arrived.
    QTest::newRow("version read fails")
        << QByteArray("\xaa\x02", 2) << int(VersionReadFails) << int(Outcome::ReadFailed) << 0 << 0
        << 0 << QByteArray("A0000RR");
}

void TestControllerIdentity::findSettingsBlock()
{
    QFETCH(QByteArray, memory);
    QFETCH(int, fault);
    QFETCH(int, outcome);
    QFETCH(int, base);
    QFETCH(int, version);
    QFETCH(int, lastVersion);
    QFETCH(QByteArray, received);

    ProtocolFixture f;
    QVERIFY(f.start());
    f.sim.setSettingsMemory(0, memory);
    if (fault == MarkerReadFails)
        f.sim.setSilentAfter("R", 0);
    if (fault == VersionReadFails)
        f.sim.setSilentAfter("R", 1);
    Identification id(f, 40);
    id.stop = fault == StopAsked;

    const ControllerIdentity::BlockSearchResult result = id.identity.FindSettingsBlock(40);
    QCOMPARE(int(result.outcome), outcome);
    QCOMPARE(result.lastVersion, lastVersion);
    QCOMPARE(int(id.identity.SettingsVersion), version);
    // The base is compared only for a found block; the 0 in the other rows is a filler.
    if (outcome == int(Outcome::Found))
        QCOMPARE(int(id.identity.SettingsBase), base);
    QVERIFY(f.sim.waitForReceived(received, 2000));
    QCOMPARE(f.sim.received(), received);
    // The bar stays where it stood for addresses 0 and 1.
    QCOMPARE(id.progress, 40);
    // The starting position is also 40, so the comparison above would pass with no report at all;
    // the count shows that there was one.
    QVERIFY(id.progressSteps >= 1);
    // Only reads: what follows a failure is the caller's.
    QVERIFY(f.link.isActive());
}

void TestControllerIdentity::readSerialNumber_data()
{
    QTest::addColumn<bool>("failAt16");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<int>("progress");

    // The characters come out swapped in pairs, "ABCDEF" as "BADCFE", followed by the bytes at 21
    // to 23 as two hexadecimal digits each: 01, 2A, FF. Address 20 is skipped, which is why a
    // second "A" is sent.
    QTest::newRow("all bytes") << false << QStringLiteral("BADCFE012AFF")
                               << QByteArray("A0014GGGGGGA0021GGG") << 6;
    // The first pair gives "BA" and leaves the bar at 1. Both "G"s of the second pair go out
    // before the missing reply is noticed, so four are received.
    QTest::newRow("read at 16 fails")
        << true << QStringLiteral("BA") << QByteArray("A0014GGGG") << 1;
}

void TestControllerIdentity::readSerialNumber()
{
    QFETCH(bool, failAt16);
    QFETCH(QString, serial);
    QFETCH(QByteArray, received);
    QFETCH(int, progress);

    ProtocolFixture f;
    QVERIFY(f.start());
    f.sim.setIdMemory(14, QByteArray("ABCDEF"));
    // The 0x63 lies at the skipped address 20; it would show up in the serial number if the second
    // part started one byte early.
    f.sim.setIdMemory(20, QByteArray("\x63\x01\x2a\xff", 4));
    if (failAt16)
        f.sim.setReplyFilter([](const QByteArray &, const QByteArray &reply) {
            // Only the reply for 16 is dropped. The one for 17 still comes, so the host finds
            // "G17;" where "G16;" is due.
            return reply.startsWith("G16;") ? QByteArray() : reply;
        });
    // 57 is neither of the expected end positions, so a 6 or a 1 must come from a report.
    Identification id(f, 57);

    QCOMPARE(id.identity.ReadSerialNumber(), serial);
    QCOMPARE(id.progress, progress);
    QVERIFY(f.sim.waitForReceived(received, 2000));
    QCOMPARE(f.sim.received(), received);
    // A short serial number is no reason to give up the link, but it names
    // no controller for certain.
    QVERIFY(f.link.isActive());
    QCOMPARE(ControllerIdentity::IsCompleteSerialNumber(serial), !failAt16);
}

void TestControllerIdentity::completeSerialNumber_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<bool>("complete");

    QTest::newRow("read whole") << QStringLiteral("BADCFE012AFF") << true;
    QTest::newRow("cut short") << QStringLiteral("BADCFE012A") << false;
    QTest::newRow("nothing read") << QString() << false;
    // The length is right in this row and the next, twelve characters, so it is the content of
    // unwritten memory that has to be refused.
    QTest::newRow("blank, zeros") << QString(6, QChar(0)) + QStringLiteral("000000") << false;
    QTest::newRow("blank, 0xFF") << QString(6, QChar(0xFF)) + QStringLiteral("FFFFFF") << false;
    // Blank characters alone do not make a serial number incomplete: the number part 012AFF is
    // enough to tell it from blank memory.
    QTest::newRow("zero characters, a number")
        << QString(6, QChar(0)) + QStringLiteral("012AFF") << true;
}

void TestControllerIdentity::completeSerialNumber()
{
    QFETCH(QString, serial);
    QFETCH(bool, complete);
    QCOMPARE(ControllerIdentity::IsCompleteSerialNumber(serial), complete);
}

QTEST_GUILESS_MAIN(TestControllerIdentity)
#include "tst_controlleridentity.moc"
