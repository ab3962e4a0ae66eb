// The PO reader: what it reads from well-formed catalogs, and that damaged
// text of any kind makes it fail cleanly instead of crashing or half-reading.
#include "PoCatalog.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

namespace
{

// The entry with the empty msgid, which has to come first and must declare UTF-8. The blank line
// closes it, so the text appended to it starts a new entry.
const QByteArray kHeader = "msgid \"\"\n"
                           "msgstr \"\"\n"
                           "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
                           "\n";

QByteArray withHeader(const QByteArray &body)
{
    return kHeader + body;
}

// CATALOG_DIR is a string literal supplied by the build and joined to the file name at compile
// time. A file that cannot be opened gives an empty array, so callers check for that before they
// parse.
QByteArray shippedCatalog(const char *code)
{
    QFile file(QStringLiteral(CATALOG_DIR "/ardenta.%1.po").arg(QLatin1String(code)));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// A failed parse must leave nothing behind that a lookup could find.
void verifyEmptyAfterFailure(const PoCatalog &catalog)
{
    // The lookups use "a.b" and "x", the identifier and msgid of the good entry that some tests
    // parse first. They would find it if a failed parse kept anything of the earlier catalog.
    QVERIFY(!catalog.isValid());
    QVERIFY(!catalog.errorString().isEmpty());
    QCOMPARE(catalog.count(), 0);
    QVERIFY(catalog.entries().isEmpty());
    QVERIFY(catalog.header().isEmpty());
    QVERIFY(!catalog.findById(QStringLiteral("a.b")));
    QVERIFY(!catalog.findByMsgid(QStringLiteral("x")));
}

} // namespace

class TestPoReader : public QObject
{
    Q_OBJECT
private slots:
    void readsEntriesByIdentifierAndMsgid();
    void decodesStrings_data();
    void decodesStrings();
    void keepsOnlyTranslations();
    void rejectsMalformedText_data();
    void rejectsMalformedText();
    void truncatedCatalogIsNeverHalfRead();
    void corruptedCatalogFailsCleanly();
    void loadsOnlyRegularFilesOfSensibleSize();
};

void TestPoReader::readsEntriesByIdentifierAndMsgid()
{
    const QByteArray text = "# Catalog for tests.\n"
                            "msgid \"\"\n"
                            "msgstr \"\"\n"
                            "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
                            "\"Language: de\\n\"\n"
                            "\n"
                            "#: tfmain.l2.caption\n"
                            "#| msgid \"Torch\"\n"
                            "msgctxt \"tfmain.l2.caption\"\n"
                            "msgid \"Flashlight\"\n"
                            "msgstr \"Taschenlampe\"\n"
                            "\n"
                            "#. a note for translators\n"
                            "#: umain.rsflashlight\n"
                            "msgctxt \"UMAIN.RSFLASHLIGHT\"\n"
                            "msgid \"Flashlight\"\n"
                            "msgstr \"Lampe\"\n"
                            // No blank line: a comment after msgstr opens the next entry.
                            "#: umain.rssos\n"
                            "msgid \"S.O.S.\"\n"
                            "msgstr \"SOS\"\n";
    PoCatalog catalog;
    QVERIFY2(catalog.parse(text), qPrintable(catalog.errorString()));
    // Three entries, since the header is not counted although it was read and can be fetched
    // through header().
    QCOMPARE(catalog.count(), 3);
    // The two characters \n in the catalog are decoded to a real line break, which is what this
    // string contains.
    QVERIFY(catalog.header().contains(QStringLiteral("Language: de\n")));

    // Identifiers are compared without regard to case: the catalog has "tfmain.l2.caption" and the
    // lookup uses capitals.
    const PoEntry *l2 = catalog.findById(QStringLiteral("TFMain.L2.Caption"));
    QVERIFY(l2);
    QCOMPARE(l2->msgstr, QStringLiteral("Taschenlampe"));
    QCOMPARE(l2->context, QStringLiteral("tfmain.l2.caption"));
    QCOMPARE(
        catalog.findById(QStringLiteral("umain.rsflashlight"))->msgstr, QStringLiteral("Lampe"));
    // This entry has no msgctxt, so it is found by its "#:" reference alone.
    QCOMPARE(catalog.findById(QStringLiteral("umain.rssos"))->msgstr, QStringLiteral("SOS"));

    // Equal msgids: the first entry answers a lookup by msgid.
    QCOMPARE(
        catalog.findByMsgid(QStringLiteral("Flashlight"))->msgstr, QStringLiteral("Taschenlampe"));
    // The earlier msgid after "#|" is history, not a msgid.
    QVERIFY(!catalog.findByMsgid(QStringLiteral("Torch")));
    // The header is no translation of the empty text.
    QVERIFY(!catalog.findByMsgid(QString()));
    QVERIFY(!catalog.findById(QString()));
}

void TestPoReader::decodesStrings_data()
{
    // Each row holds the raw msgstr lines of the file, so the escapes are written twice: \\n in
    // the source is backslash and n in the catalog, which the reader must turn into a line break.
    QTest::addColumn<QByteArray>("msgstrLines");
    QTest::addColumn<QString>("expected");

    QTest::newRow("escaped quotes") << QByteArray("msgstr \"in \\\"Accelerometer\\\"\"")
                                    << QStringLiteral("in \"Accelerometer\"");
    QTest::newRow("backslash") << QByteArray("msgstr \"a\\\\b\"") << QStringLiteral("a\\b");
    QTest::newRow("line end and tab")
        << QByteArray("msgstr \"a\\nb\\tc\"") << QStringLiteral("a\nb\tc");
    // The pieces are joined with nothing between them: "" and "Czas " and "pracy" give "Czas
    // pracy". Blanks before a continuing string and after its closing quote are ignored.
    QTest::newRow("continued string")
        << QByteArray("msgstr \"\"\n\"Czas \"\n  \"pracy\"  ") << QStringLiteral("Czas pracy");
    QTest::newRow("leading blank kept")
        << QByteArray("msgstr \" Apagado\"") << QStringLiteral(" Apagado");
    // The letter c is written as \x63 because a hex escape takes in every hex digit that follows.
    // After \x85 a plain c would become part of that escape.
    QTest::newRow("UTF-8") << QByteArray("msgstr \"wy\xc5\x82\xc4\x85\x63zony\"")
                           << QStringLiteral("wyłączony");
    QTest::newRow("blank between keyword and string")
        << QByteArray("msgstr\t  \"OK\"") << QStringLiteral("OK");
}

void TestPoReader::decodesStrings()
{
    QFETCH(QByteArray, msgstrLines);
    QFETCH(QString, expected);
    // Both kinds of line end must give the same result. The replacement touches real line breaks,
    // not the escaped \n inside a string, so the expected text holds for both rounds.
    for (const bool crlf : { false, true }) {
        QByteArray text = withHeader("#: umain.x\nmsgid \"x\"\n" + msgstrLines + "\n");
        if (crlf)
            text.replace("\n", "\r\n");
        PoCatalog catalog;
        QVERIFY2(catalog.parse(text), qPrintable(catalog.errorString()));
        QVERIFY(catalog.findById(QStringLiteral("umain.x")));
        QCOMPARE(catalog.findById(QStringLiteral("umain.x"))->msgstr, expected);
    }
}

void TestPoReader::keepsOnlyTranslations()
{
    const QByteArray text = withHeader("#: a.empty\n"
                                       "msgid \"Empty\"\n"
                                       "msgstr \"\"\n"
                                       "\n"
                                       "#: a.fuzzy\n"
                                       "#, fuzzy\n"
                                       "msgid \"Fuzzy\"\n"
                                       "msgstr \"Unsicher\"\n"
                                       "\n"
                                       "#: a.bad\n"
                                       "#, c-format, badformat\n"
                                       "msgid \"Bad %d\"\n"
                                       "msgstr \"Schlecht\"\n"
                                       "\n"
                                       "#: a.good\n"
                                       "#, c-format\n"
                                       "msgid \"Good %d\"\n"
                                       "msgstr \"Gut %d\"\n");
    PoCatalog catalog;
    QVERIFY2(catalog.parse(text), qPrintable(catalog.errorString()));
    // entries() keeps what was read, translated or not, while count() and the lookups cover usable
    // translations. Of the four entries, one is empty, one fuzzy and one marked as badly
    // formatted, which leaves one.
    QCOMPARE(catalog.entries().size(), 4);
    QCOMPARE(catalog.count(), 1);
    for (const char *id : { "a.empty", "a.fuzzy", "a.bad" })
        QVERIFY2(!catalog.findById(QLatin1String(id)), id);
    for (const char *msgid : { "Empty", "Fuzzy", "Bad %d" })
        QVERIFY2(!catalog.findByMsgid(QLatin1String(msgid)), msgid);
    QCOMPARE(catalog.findById(QStringLiteral("a.good"))->msgstr, QStringLiteral("Gut %d"));
    // Entries stay in file order, so index 1 is "a.fuzzy" and index 2 is "a.bad". Their flags are
    // kept even though lookups skip them.
    QVERIFY(catalog.entries().at(1).fuzzy);
    QVERIFY(catalog.entries().at(2).badFormat);
}

void TestPoReader::rejectsMalformedText_data()
{
    QTest::addColumn<QByteArray>("text");
    // A complete, valid entry. Where a row adds something to it, the addition or its position is
    // the reason for the failure.
    const QByteArray entry = "#: a.b\nmsgid \"x\"\nmsgstr \"y\"\n";

    QTest::newRow("unterminated string") << withHeader("#: a.b\nmsgid \"x\nmsgstr \"y\"\n");
    // The backslash turns the closing quote into part of the text, so the string is still open at
    // the line end.
    QTest::newRow("quote escaped at line end")
        << withHeader("#: a.b\nmsgid \"x\\\"\nmsgstr \"y\"\n");
    QTest::newRow("bad escape") << withHeader("#: a.b\nmsgid \"x\"\nmsgstr \"a\\qb\"\n");
    QTest::newRow("text after string") << withHeader("#: a.b\nmsgid \"x\" y\nmsgstr \"y\"\n");
    QTest::newRow("keyword without string") << withHeader("#: a.b\nmsgid x\nmsgstr \"y\"\n");
    QTest::newRow("msgstr without msgid") << withHeader("#: a.b\nmsgstr \"y\"\n");
    QTest::newRow("msgid twice") << withHeader("#: a.b\nmsgid \"x\"\nmsgid \"z\"\nmsgstr \"y\"\n");
    QTest::newRow("second msgstr") << withHeader(entry + "msgstr \"z\"\n");
    QTest::newRow("msgctxt after msgid")
        << withHeader("#: a.b\nmsgid \"x\"\nmsgctxt \"c\"\nmsgstr \"y\"\n");
    QTest::newRow("comment inside entry")
        << withHeader("#: a.b\nmsgid \"x\"\n# note\nmsgstr \"y\"\n");
    // The blank line has ended the entry, so there is no open string left for "more" to continue.
    QTest::newRow("string continuing nothing") << withHeader(entry + "\n\"more\"\n");
    QTest::newRow("plural forms") << withHeader("#: a.b\nmsgid \"x\"\nmsgid_plural \"xs\"\n"
                                                "msgstr[0] \"y\"\n");
    QTest::newRow("reference without entry") << withHeader("#: a.b\n\n" + entry);
    QTest::newRow("two references") << withHeader("#: a.b a.c\nmsgid \"x\"\nmsgstr \"y\"\n");
    // A.B and a.b are the same identifier because case is ignored, so the second entry is a
    // duplicate although its msgid differs.
    QTest::newRow("same identifier twice")
        << withHeader(entry + "\n#: A.B\nmsgid \"z\"\nmsgstr \"w\"\n");
    QTest::newRow("truncated after msgid") << withHeader("#: a.b\nmsgid \"x\"\n");
    QTest::newRow("truncated in string") << withHeader("#: a.b\nmsgid \"x\"\nmsgstr \"y");
    QTest::newRow("empty text") << QByteArray();
    QTest::newRow("no header") << entry;
    QTest::newRow("header not first") << entry + "\n" + kHeader;
    QTest::newRow("two headers") << withHeader(kHeader + entry);
    // The entry itself is plain ASCII and would read the same in either character set, so it is
    // the declaration that gets the text refused.
    QTest::newRow("other character set")
        << QByteArray("msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=ISO-8859-2\\n\"\n\n")
            + entry;
    // The byte C3 starts a two-byte sequence in UTF-8, but 28 is not a valid second byte.
    QTest::newRow("invalid UTF-8") << withHeader("#: a.b\nmsgid \"x\"\nmsgstr \"\xc3\x28\"\n");
    QByteArray nul("#: a.b\nmsgid \"x\"\nmsgstr \"a");
    // The NUL is appended separately because building a QByteArray from a C string stops at the
    // first NUL, which would cut the text short.
    nul.append('\0').append("b\"\n");
    QTest::newRow("NUL in string") << withHeader(nul);
    QByteArray junk;
    // Repeatable junk: 37 is odd, so the values run through all 256 bytes before they repeat, and
    // 512 steps give every byte twice. The first ones are 11, 48 and 85.
    for (int i = 0; i < 512; ++i)
        junk.append(char((i * 37 + 11) % 256));
    QTest::newRow("binary junk") << junk;
    QTest::newRow("junk after header") << withHeader(junk);
}

void TestPoReader::rejectsMalformedText()
{
    QFETCH(QByteArray, text);
    PoCatalog catalog;
    // A good catalog first: the failed parse must not leave any of it behind.
    QVERIFY(catalog.parse(withHeader("#: a.b\nmsgid \"x\"\nmsgstr \"y\"\n")));
    QVERIFY(!catalog.parse(text));
    verifyEmptyAfterFailure(catalog);
}

void TestPoReader::truncatedCatalogIsNeverHalfRead()
{
    const QByteArray full = shippedCatalog("pl");
    QVERIFY(!full.isEmpty());
    PoCatalog whole;
    QVERIFY2(whole.parse(full), qPrintable(whole.errorString()));

    // Cut the catalog at every byte: each cut either fails, or reads a
    // complete prefix whose entries are exactly those of the whole catalog.
    int valid = 0;
    // Stops before the full length, so each text parsed here is a proper prefix, starting with the
    // empty one. A cut can succeed when it falls where an entry is complete.
    for (int length = 0; length < full.size(); ++length) {
        PoCatalog cut;
        if (!cut.parse(full.left(length))) {
            QCOMPARE(cut.count(), 0);
            continue;
        }
        ++valid;
        // Checked before the loop, which uses the same index in both catalogs and would otherwise
        // read past the end of the whole one.
        QVERIFY(cut.entries().size() <= whole.entries().size());
        for (int i = 0; i < cut.entries().size(); ++i) {
            const PoEntry &got = cut.entries().at(i);
            const PoEntry &want = whole.entries().at(i);
            if (got.reference != want.reference || got.msgid != want.msgid
                || got.msgstr != want.msgstr || got.context != want.context)
                QFAIL(qPrintable(QStringLiteral("cut at %1 misread %2").arg(length).arg(i)));
        }
    }
    QVERIFY(valid > 0);
    // The loop makes full.size() cuts, so equality would mean that not a single one was refused.
    QVERIFY(valid < full.size());
}

void TestPoReader::corruptedCatalogFailsCleanly()
{
    const QByteArray full = shippedCatalog("de");
    QVERIFY(!full.isEmpty());
    // The fixed seed makes every run corrupt the same bytes, so a failure can be repeated.
    QRandomGenerator random(20240506);
    int failed = 0;
    for (int round = 0; round < 2000; ++round) {
        QByteArray text = full;
        // bounded(4) gives 0 to 3, so one to four bytes are overwritten. A write may hit the same
        // place twice or put back the value that was there, so a round can leave the text
        // unchanged.
        const int flips = 1 + random.bounded(4);
        for (int i = 0; i < flips; ++i)
            text[random.bounded(int(text.size()))] = char(random.bounded(256));
        PoCatalog catalog;
        // Success is allowed, because a changed letter inside a string still makes a valid
        // catalog. Such rounds check that the counts agree; the refused ones must leave the
        // catalog empty.
        if (catalog.parse(text)) {
            QVERIFY(catalog.count() <= catalog.entries().size());
            continue;
        }
        ++failed;
        verifyEmptyAfterFailure(catalog);
    }
    QVERIFY(failed > 0);
}

void TestPoReader::loadsOnlyRegularFilesOfSensibleSize()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString good = dir.filePath(QStringLiteral("good.po"));
    const QString huge = dir.filePath(QStringLiteral("huge.po"));
    {
        QFile file(good);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(withHeader("#: a.b\nmsgid \"x\"\nmsgstr \"y\"\n"));
        QFile big(huge);
        QVERIFY(big.open(QIODevice::WriteOnly));
        big.write(kHeader);
        // With the header in front, the file is larger than MaxFileSize by the length of the
        // header. The filling is a comment line, so it adds no malformed entry.
        big.write(QByteArray(PoCatalog::MaxFileSize, '#'));
    }

    PoCatalog catalog;
    QVERIFY2(catalog.load(good), qPrintable(catalog.errorString()));
    QCOMPARE(catalog.count(), 1);

    // The same object has just loaded the good file, so the checks after each failure also show
    // that its entry is gone.
    QVERIFY(!catalog.load(huge));
    verifyEmptyAfterFailure(catalog);
    QVERIFY(!catalog.load(dir.filePath(QStringLiteral("missing.po"))));
    verifyEmptyAfterFailure(catalog);
    // A directory exists and has a path like a file, but it must be refused as well.
    QVERIFY(!catalog.load(dir.path()));
    verifyEmptyAfterFailure(catalog);
}

QTEST_GUILESS_MAIN(TestPoReader)
#include "tst_po_reader.moc"
