// The acceptance rule of a probe reply and the status texts about it.
#include "ProbeJudge.h"

#include <QtTest>

// Checks static functions that turn raw reply bytes into a verdict or a text, without a port or an
// event loop. Qt Test runs each _data slot before the slot of the same name, which then runs once
// per row and fetches the columns by name and type. The last slot has no table and compares
// directly.
class TestProbeJudge : public QObject
{
    Q_OBJECT
private slots:
    void accepts_data();
    void accepts();
    void deliveryStatus_data();
    void deliveryStatus();
    void zerosAndLineFeeds();
};

void TestProbeJudge::accepts_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("accepted");

    // Every model against replies of model 1 and 2.
    const struct {
        int kind;
        bool one, two;
    } models[] = { { 0, true, false }, { 1, true, false }, { 2, true, false }, { 3, true, true },
        { 4, false, true }, { 5, true, true }, { 6, false, false }, { -1, false, false },
        { 100, false, false } };
    // Three rows per kind: V3.0 is refused even by kinds 3 and 5, which take both V1.1 and V2.0.
    for (const auto &m : models) {
        QTest::addRow("kind %d V1.1", m.kind) << QByteArray("V1.1\n") << m.kind << m.one;
        QTest::addRow("kind %d V2.0", m.kind) << QByteArray("V2.0\n") << m.kind << m.two;
        QTest::addRow("kind %d V3.0", m.kind) << QByteArray("V3.0\n") << m.kind << false;
    }
    QTest::newRow("exactly four bytes") << QByteArray("V1.1") << 1 << true;
    QTest::newRow("three bytes") << QByteArray("V1.") << 1 << false;
    // Kind 3 takes digits 1 and 2, so only the length can refuse this reply.
    QTest::newRow("three bytes, kind 3") << QByteArray("V2x") << 3 << false;
    QTest::newRow("empty") << QByteArray() << 1 << false;
    QTest::newRow("lower-case v") << QByteArray("v1.1\n") << 1 << false;
    QTest::newRow("other first byte") << QByteArray("X1.1\n") << 1 << false;
    // Kind 5 takes both digits, so the refusal comes from the letter alone.
    QTest::newRow("letter instead of digit") << QByteArray("VA.1\n") << 5 << false;
    QTest::newRow("carriage return line end") << QByteArray("V1.1\r\n") << 1 << true;
    QTest::newRow("high bytes after the digit") << QByteArray("V1\xff\xfe") << 1 << true;
}

void TestProbeJudge::accepts()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, kind);
    QFETCH(bool, accepted);
    QCOMPARE(ProbeJudge::Accepts(reply, kind), accepted);
}

void TestProbeJudge::deliveryStatus_data()
{
    QTest::addColumn<QByteArray>("buffer");
    QTest::addColumn<int>("zeros");
    QTest::addColumn<QString>("text");
    // With an empty buffer the zero count is left out, even though it is 1 here.
    QTest::newRow("empty") << QByteArray() << 1 << QStringLiteral("SZU: ()");
    // The brackets hold size and zero count; 56 is the first byte, 'V', in hex.
    QTest::newRow("reply") << QByteArray("V1.1\n") << 0 << QStringLiteral("SZU: (5/0) 56 V1.1\n");
    QTest::newRow("zeros counted") << QByteArray("V") << 2 << QStringLiteral("SZU: (1/2) 56 V");
    QTest::newRow("upper-case hex")
        << QByteArray("\xab") << 0 << QStringLiteral("SZU: (1/0) AB \u00ab");
    QTest::newRow("one-digit byte padded")
        << QByteArray("\x0a") << 0 << QStringLiteral("SZU: (1/0) 0A \n");
    // The size stays 60; only the text after the hex is cut.
    QTest::newRow("head cut at 50 bytes") << QByteArray(
        60, 'x') << 0 << (QStringLiteral("SZU: (60/0) 78 ") + QString(50, QLatin1Char('x')));
}

void TestProbeJudge::deliveryStatus()
{
    QFETCH(QByteArray, buffer);
    QFETCH(int, zeros);
    QFETCH(QString, text);
    QCOMPARE(ProbeJudge::DeliveryStatus(buffer, zeros), text);
}

void TestProbeJudge::zerosAndLineFeeds()
{
    int removed = -1;
    // The explicit length 8 keeps the zeros: without it the array would end at the leading one.
    QCOMPARE(
        ProbeJudge::WithoutZeros(QByteArray("\0V1\0.1\n\0", 8), &removed), QByteArray("V1.1\n"));
    QCOMPARE(removed, 3);
    QCOMPARE(ProbeJudge::WithoutZeros(QByteArray("V1.1"), &removed), QByteArray("V1.1"));
    // The count was 3 before this call, so 0 shows it is set anew, not added to.
    QCOMPARE(removed, 0);

    QCOMPARE(ProbeJudge::VersionText("V1.1\n"), QStringLiteral("V1.1"));
    // Line feeds go wherever they stand, while the carriage return stays.
    QCOMPARE(ProbeJudge::VersionText("V1\n.1\r\n"), QStringLiteral("V1.1\r"));
    QCOMPARE(ProbeJudge::Head(QByteArray(80, 'a')).size(), 50);
}

QTEST_APPLESS_MAIN(TestProbeJudge)
#include "tst_probejudge.moc"
