// The command texts and the parsing of read replies, over odd inputs.
#include "ReplyParser.h"

#include <QtTest>

using namespace ReplyParser;

// The functions under test work on byte arrays alone, so these tests need no simulator and no
// link.
class TestReplyParser : public QObject
{
    Q_OBJECT
private slots:
    void commandTexts();
    void takeNumberCases_data();
    void takeNumberCases();
    void parseRepliesCases_data();
    void parseRepliesCases();
};

void TestReplyParser::commandTexts()
{
    QCOMPARE(pad4(14), QByteArray("0014"));
    QCOMPARE(pad4(0), QByteArray("0000"));
    // Four digits are a minimum width, not a limit: a longer number keeps all its digits.
    QCOMPARE(pad4(12345), QByteArray("12345"));
    QCOMPARE(addressCommand(3), QByteArray("A0003"));
    QCOMPARE(addressEcho(14), QByteArray("A:0014OK\n"));
    QCOMPARE(dataCommand(255), QByteArray("D0255"));
    QCOMPARE(dataEcho(7), QByteArray("D:0007OK\n"));
    QCOMPARE(storeCommand(), QByteArray("UW"));
    QCOMPARE(storeEcho(), QByteArray("UWOK\n"));
    // Addresses in read replies are not padded, unlike those in commands: the reply after "A0003"
    // begins with "R3:". The separator also differs, a colon for 'R' and a semicolon for 'G'.
    QCOMPARE(replyPrefix('R', ':', 3), QByteArray("R3:"));
    QCOMPARE(replyPrefix('G', ';', 14), QByteArray("G14;"));
}

// takeNumber() cuts off the text up to the next `letter`, or the whole buffer if there is none,
// and converts that piece as a whole. A piece that is no number gives -1 and is removed all the
// same, so the buffer then starts at the next reply.
void TestReplyParser::takeNumberCases_data()
{
    QTest::addColumn<QByteArray>("buffer");
    QTest::addColumn<char>("letter");
    QTest::addColumn<int>("number");
    QTest::addColumn<QByteArray>("left");

    QTest::newRow("last reply") << QByteArray("17") << 'R' << 17 << QByteArray();
    // The piece is "1"; the "R" that ends it stays in the buffer, because it begins the next
    // reply.
    QTest::newRow("next reply follows") << QByteArray("1R4:2") << 'R' << 1 << QByteArray("R4:2");
    // There is no limit at 255 here; a number too large for a byte passes through.
    QTest::newRow("above a byte") << QByteArray("300") << 'R' << 300 << QByteArray();
    QTest::newRow("line feed behind") << QByteArray("17\n") << 'R' << -1 << QByteArray();
    QTest::newRow("line feed before next")
        << QByteArray("17\nR4:2") << 'R' << -1 << QByteArray("R4:2");
    QTest::newRow("empty") << QByteArray() << 'R' << -1 << QByteArray();
    // The piece in front of the letter is empty, so the result is -1 and nothing is removed.
    QTest::newRow("letter first") << QByteArray("R4:2") << 'R' << -1 << QByteArray("R4:2");
    QTest::newRow("leading space") << QByteArray(" 17") << 'R' << -1 << QByteArray();
    QTest::newRow("trailing space") << QByteArray("17 ") << 'R' << -1 << QByteArray();
    QTest::newRow("hexadecimal") << QByteArray("0x1F") << 'R' << -1 << QByteArray();
    // The literal is split so that the 2 does not become part of the octal escape, and the
    // explicit length keeps the zero byte from ending the text.
    QTest::newRow("zero byte") << QByteArray("1\0"
                                             "2",
        3) << 'R' << -1 << QByteArray();
    QTest::newRow("high bytes") << QByteArray("\xff\x80") << 'R' << -1 << QByteArray();
    // A negative number is converted like the others, so the text "-1" gives the same result as a
    // failure.
    QTest::newRow("negative converts") << QByteArray("-5") << 'R' << -5 << QByteArray();
    QTest::newRow("sign only") << QByteArray("-") << 'R' << -1 << QByteArray();
    QTest::newRow("largest int") << QByteArray("2147483647") << 'R' << 2147483647 << QByteArray();
    // One more than the largest int: it gives -1 and does not wrap to a negative number.
    QTest::newRow("overflow") << QByteArray("2147483648") << 'R' << -1 << QByteArray();
    QTest::newRow("long digits") << QByteArray(5000, '9') << 'R' << -1 << QByteArray();
    QTest::newRow("identification letter")
        << QByteArray("83G15;1") << 'G' << 83 << QByteArray("G15;1");
    // Only the requested letter ends the piece. With 'G' the "R" counts as text, so the whole
    // buffer is taken, fails to convert and is gone.
    QTest::newRow("other letter is text") << QByteArray("83R15:1") << 'G' << -1 << QByteArray();
}

void TestReplyParser::takeNumberCases()
{
    QFETCH(QByteArray, buffer);
    QFETCH(char, letter);
    QFETCH(int, number);
    QFETCH(QByteArray, left);
    // The call shortens the fetched copy in place, so it has to come before the comparison of what
    // is left.
    QCOMPARE(takeNumber(buffer, letter), number);
    QCOMPARE(buffer, left);
}

// Replies are expected for `address`, `address` + 1 and so on, with the lowest byte first:
// "R3:1R4:2" gives 1 + 2 * 256 = 513. `parsed` counts the replies accepted before the end or the
// first error, and `prefix` names the one that failed.
void TestReplyParser::parseRepliesCases_data()
{
    QTest::addColumn<QByteArray>("buffer");
    QTest::addColumn<bool>("identification");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<quint32>("value");
    QTest::addColumn<int>("parsed");
    QTest::addColumn<QByteArray>("prefix");
    QTest::addColumn<QByteArray>("rest");

    using R = ReplyRun;
    QTest::newRow("two bytes") << QByteArray("R3:1R4:2") << false << 3 << 2 << int(R::Ok)
                               << quint32(513) << 2 << QByteArray() << QByteArray();
    QTest::newRow("identification") << QByteArray("G14;83G15;1") << true << 14 << 2 << int(R::Ok)
                                    << quint32(83 + 256) << 2 << QByteArray() << QByteArray();
    QTest::newRow("four bytes") << QByteArray("R7:1R8:2R9:3R10:4") << false << 7 << 4 << int(R::Ok)
                                << quint32(0x04030201) << 4 << QByteArray() << QByteArray();
    // The 300 is added whole, not cut to 44: 300 + 1 * 256 = 556.
    QTest::newRow("value above a byte") << QByteArray("R3:300R4:1") << false << 3 << 2 << int(R::Ok)
                                        << quint32(300 + 256) << 2 << QByteArray() << QByteArray();
    // 256 shifted by 24 bits is 2 to the power of 32, which does not fit into quint32 and leaves
    // 0.
    QTest::newRow("wraps in 32 bits")
        << QByteArray("R0:0R1:0R2:0R3:256") << false << 0 << 4 << int(R::Ok) << quint32(0) << 4
        << QByteArray() << QByteArray();
    // A fifth byte would need a shift by 32, which C++ does not define for a 32-bit value. The 9
    // is parsed and counted, but the value stays 1.
    QTest::newRow("past four bytes adds nothing")
        << QByteArray("R0:1R1:0R2:0R3:0R4:9") << false << 0 << 5 << int(R::Ok) << quint32(1) << 5
        << QByteArray() << QByteArray();
    QTest::newRow("no byte") << QByteArray() << false << 3 << 0 << int(R::Ok) << quint32(0) << 0
                             << QByteArray() << QByteArray();
    QTest::newRow("empty buffer") << QByteArray() << false << 3 << 1 << int(R::BadPrefix)
                                  << quint32(0) << 0 << QByteArray("R3:") << QByteArray();
    QTest::newRow("other address") << QByteArray("R4:1") << false << 3 << 1 << int(R::BadPrefix)
                                   << quint32(0) << 0 << QByteArray("R3:") << QByteArray();
    // The first reply still counts as parsed, and the prefix moves on to the address that is
    // missing.
    QTest::newRow("second reply missing")
        << QByteArray("R3:1") << false << 3 << 2 << int(R::BadPrefix) << quint32(1) << 1
        << QByteArray("R4:") << QByteArray();
    // The prefix has to stand at the very front; the parser does not skip ahead to a later match.
    QTest::newRow("stray byte in front")
        << QByteArray("xR3:1") << false << 3 << 1 << int(R::BadPrefix) << quint32(0) << 0
        << QByteArray("R3:") << QByteArray();
    QTest::newRow("wrong separator") << QByteArray("G14:83") << true << 14 << 1 << int(R::BadPrefix)
                                     << quint32(0) << 0 << QByteArray("G14;") << QByteArray();
    // The prefix is compared as text, so "R03:" does not match although the number is the same.
    QTest::newRow("address with zeros")
        << QByteArray("R03:1") << false << 3 << 1 << int(R::BadPrefix) << quint32(0) << 0
        << QByteArray("R3:") << QByteArray();
    // `rest` holds what followed the prefix before the number was cut off, so a message can show
    // the faulty text.
    QTest::newRow("line feed behind number")
        << QByteArray("R3:17\n") << false << 3 << 1 << int(R::BadNumber) << quint32(0) << 0
        << QByteArray("R3:") << QByteArray("17\n");
    QTest::newRow("no number") << QByteArray("R3:R4:2") << false << 3 << 2 << int(R::BadNumber)
                               << quint32(0) << 0 << QByteArray("R3:") << QByteArray("R4:2");
    // "-1" would convert, but a negative result is treated as a bad number.
    QTest::newRow("negative number") << QByteArray("R3:-1") << false << 3 << 1 << int(R::BadNumber)
                                     << quint32(0) << 0 << QByteArray("R3:") << QByteArray("-1");
}

void TestReplyParser::parseRepliesCases()
{
    QFETCH(QByteArray, buffer);
    QFETCH(bool, identification);
    QFETCH(int, address);
    QFETCH(int, count);
    const ReplyRun run = parseReplies(
        buffer, identification ? 'G' : 'R', identification ? ';' : ':', address, count);
    // QTEST compares with the column of that name in the current row, so these columns need no
    // QFETCH.
    QTEST(int(run.outcome), "outcome");
    QTEST(run.parsed, "parsed");
    QTEST(run.prefix, "prefix");
    QTEST(run.rest, "rest");
    // The value is compared only after success; the values given in the error rows are not
    // checked. A successful run must also have used up the buffer.
    if (run.outcome == ReplyRun::Ok) {
        QTEST(run.value, "value");
        QVERIFY(buffer.isEmpty());
    }
}

// No application object is created, as nothing here needs an event loop.
QTEST_APPLESS_MAIN(TestReplyParser)
#include "tst_replyparser.moc"
