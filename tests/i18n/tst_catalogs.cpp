// The six program catalogs built into the program: complete, consistent with
// the window and the messages, translated where they should be, accepted by
// gettext's own checker; and applying a catalog to the messages.
#include "Catalogs.h"
#include "Messages.h"
#include "PoCatalog.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

namespace
{

// Checks the catalogs from two sides: as loaded from the program's resources and, for msgfmt, as
// .po files on disk. Data-driven tests take one row per language code or resource name, load a
// PoCatalog through builtIn() and compare its entries with lists kept here. The last three tests
// apply catalogs with TranslateMessages() and read the result back from Messages, which is state
// shared by the whole process. That state is reset before each test, and within a test the order
// in which catalogs are applied matters.
const char *const kCodes[] = { "en", "de", "es", "fr", "it", "pl" };

// The translatable texts of the main window, by object name and property.
const char *const kWindowTexts[] = {
    "bread.caption",
    "bread.hint",
    "bwrite.caption",
    "bwrite.hint",
    "caption",
    "cbdisablesos.caption",
    "cbgroundconnected.caption",
    "cbhpf.caption",
    "cbonlynavilights.caption",
    "cbtaillight1.caption",
    "cbtaillight2.caption",
    "dr100.caption",
    "dr1000.caption",
    "dr400.caption",
    "dr50.caption",
    "gbaccel.caption",
    "gbautooff.caption",
    "gbcurrents.caption",
    "gbdatarate.caption",
    "gbfreq1prog.caption",
    "gbhpf.caption",
    "gbsens.caption",
    "l1.caption",
    "l2.caption",
    "l3.caption",
    "lautostart.caption",
    "ldefaultsettings.caption",
    "llang.caption",
    "lunit.caption",
    "lvalue1.caption",
    "lvalue2.caption",
    "lvalue3.caption",
    "lworktime.caption",
    "midefaultcurrents.caption",
    "rb105.caption",
    "rb110.caption",
    "rb135.caption",
    "rb220.caption",
    "rb43min.caption",
    "rb50min.caption",
    "rb55min.caption",
    "rbaccelcustom.caption",
    "rbacceloff.caption",
    "rbautooffcustom.caption",
    "rbautooffoff.caption",
    "rbhighsens.caption",
    "rblowsens.caption",
    "rbmidsens.caption",
};

// Builds the full list of expected identifiers: the 48 window texts get the prefix "tfmain.", so
// "bread.hint" becomes "tfmain.bread.hint", and the ids of the messages follow. The result is not
// sorted as a whole; a caller that compares order must sort it first. A text added to the window
// or to Messages changes this list, and with it the totals of 77 and the numbers of kept
// translations used below.
QStringList allIdentifiers()
{
    QStringList ids;
    for (const char *text : kWindowTexts)
        ids << QStringLiteral("tfmain.") + QLatin1String(text);
    for (int i = 0; i < Messages::Count; ++i)
        ids << Messages::id(Msg(i));
    return ids;
}

// Untranslated in every catalog: numbers, units and voltages.
QSet<QString> untranslatedEverywhere()
{
    // These twelve identifiers form the base of the expected untranslated set for each language
    // except Italian, where the set is the whole list.
    QSet<QString> ids;
    for (const char *name : { "dr100", "dr1000", "dr400", "dr50", "lunit", "lvalue1", "lvalue2",
             "lvalue3", "rb105", "rb110", "rb135", "rb220" })
        ids << QStringLiteral("tfmain.%1.caption").arg(QLatin1String(name));
    return ids;
}

// Lets the expectations below be written as brace lists. Duplicates collapse, so the size of the
// set is the number of different identifiers.
QSet<QString> idSet(std::initializer_list<const char *> ids)
{
    QSet<QString> set;
    for (const char *id : ids)
        set << QLatin1String(id);
    return set;
}

// The result of loading is dropped here because a QVERIFY in a helper would only leave the helper,
// not the test. A failed load shows in the returned catalog, through isValid() or through the
// entries the caller then looks for.
PoCatalog builtIn(const QString &code)
{
    PoCatalog catalog;
    LoadCatalogResource(QStringLiteral("Ardenta.") + code, &catalog);
    return catalog;
}

// Returns the format specifiers in the order they occur, so two texts can be compared for number,
// kind and order of arguments. "Working time: %d hours, %d minutes" gives "%d", "%d". "%%" is
// matched as one unit, so "%%d" gives "%%" and is not mistaken for an argument. Forms with a width
// or digit, such as "%1" or "%02d", are not matched.
QStringList placeholders(const QString &text)
{
    static const QRegularExpression format(QStringLiteral("%[a-z%]"));
    QStringList found;
    auto it = format.globalMatch(text);
    while (it.hasNext())
        found << it.next().captured();
    return found;
}

} // namespace

// Qt Test runs each private slot as a test and pairs it with the slot of the same name ending in
// _data, which supplies its rows. The column names there must match the QFETCH names and types in
// the test.
class TestCatalogs : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and each data row, so a catalog applied by one
    // test cannot influence the next.
    void init() { Messages::resetAll(); }

    void holdEveryIdentifierInOrder_data();
    void holdEveryIdentifierInOrder();
    void translateWhatTheyShould_data();
    void translateWhatTheyShould();
    void englishCatalogIsTheDesign();
    void tellingRows_data();
    void tellingRows();
    void headerIsNoTranslation();
    void resourceNamesIgnoreCase_data();
    void resourceNamesIgnoreCase();
    void passGettextCheck_data();
    void passGettextCheck();

    void messagesByIdentifierThenMsgid();
    void messagesWithoutEntryReturnToEnglish();
    void invalidCatalogLeavesMessages();
};

void TestCatalogs::holdEveryIdentifierInOrder_data()
{
    QTest::addColumn<QString>("code");
    for (const char *code : kCodes)
        QTest::newRow(code) << QString::fromLatin1(code);
}

void TestCatalogs::holdEveryIdentifierInOrder()
{
    QFETCH(QString, code);
    const PoCatalog catalog = builtIn(code);
    QVERIFY2(catalog.isValid(), qPrintable(catalog.errorString()));
    // English serves as the reference for the msgids. It is loaded again for each row, so the rows
    // do not depend on each other.
    const PoCatalog english = builtIn(QStringLiteral("en"));

    QStringList ids;
    for (const PoEntry &e : catalog.entries())
        ids << e.reference;
    // Comparing whole sorted lists finds a missing, extra, duplicated or misplaced entry at once.
    // The order is by character code, so "tfmain.dr100.caption" comes before
    // "tfmain.dr1000.caption" because '.' sorts before '0'.
    QStringList expected = allIdentifiers();
    expected.sort();
    QCOMPARE(ids, expected); // all 77, sorted by identifier

    // Entries are paired by index, which works because each catalog holds the same identifiers in
    // the same order, as the comparison above establishes for its row.
    for (int i = 0; i < catalog.entries().size(); ++i) {
        const PoEntry &e = catalog.entries().at(i);
        // Same msgid in every catalog, so lookups by msgid agree.
        QCOMPARE(e.msgid, english.entries().at(i).msgid);
        QVERIFY(!e.fuzzy && !e.badFormat);
        // An empty msgstr means untranslated and is exempt. A filled one must keep the arguments
        // of the msgid, because the text is used as a format string with the same values, and it
        // must be a single line that is not blank.
        if (!e.msgstr.isEmpty()) {
            QCOMPARE(placeholders(e.msgstr), placeholders(e.msgid));
            QVERIFY2(!e.msgstr.trimmed().isEmpty() && !e.msgstr.contains(QLatin1Char('\n')),
                qPrintable(e.reference));
        }
    }
    // A message's msgid is its English text.
    for (int i = 0; i < Messages::Count; ++i) {
        const Msg m = Msg(i);
        // The iterator is used without a test against end(): the comparison of identifiers above
        // has already shown that each message has its entry. That comparison must stay ahead of
        // this loop.
        const auto it = std::find_if(catalog.entries().begin(), catalog.entries().end(),
            [&](const PoEntry &e) { return e.reference == Messages::id(m); });
        QCOMPARE(it->msgid, Messages::defaultText(m));
    }
    // Titles keep the brand.
    for (const char *title : { "tfmain.caption", "umain.rsappname" }) {
        // A null result skips the check, so a catalog without a translated title does not fail
        // here.
        if (const PoEntry *e = catalog.findById(QLatin1String(title)))
            QVERIFY2(e->msgstr.contains(QLatin1String("Quellin")), title);
    }
}

void TestCatalogs::translateWhatTheyShould_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("kept");
    QTest::addColumn<QSet<QString>>("untranslated");

    // The untranslated set of each language is composed from these groups. French uses only three
    // of the six language names, so it lists them itself.
    const QSet<QString> twelve = untranslatedEverywhere();
    const QSet<QString> names = idSet({ "umain.rslangenglish", "umain.rslangfrench",
        "umain.rslanggerman", "umain.rslangitalian", "umain.rslangpolish", "umain.rslangspanish" });
    const QSet<QString> hintsEtc = idSet({ "tfmain.bread.hint", "tfmain.bwrite.hint",
        "tfmain.cbgroundconnected.caption", "tfmain.midefaultcurrents.caption" });

    // The number kept is 77 less the size of the set. German leaves out 12 + 4 + 6 = 22 and keeps
    // 55; French leaves out 12 + 4 + 3 = 19 and Spanish 12 + 1 + 6 = 19, so both keep 58. When a
    // translation is added or removed, both values of the row must change together.
    QTest::newRow("en") << QStringLiteral("en") << 65 << twelve;
    QTest::newRow("pl") << QStringLiteral("pl") << 65 << twelve;
    QTest::newRow("fr") << QStringLiteral("fr") << 58
                        << (twelve + hintsEtc
                               + idSet({ "umain.rslanggerman", "umain.rslangitalian",
                                   "umain.rslangspanish" }));
    QTest::newRow("es") << QStringLiteral("es") << 58
                        << (twelve + idSet({ "tfmain.cbgroundconnected.caption" }) + names);
    QTest::newRow("de") << QStringLiteral("de") << 55 << (twelve + hintsEtc + names);
    const QStringList all = allIdentifiers();
    QTest::newRow("it") << QStringLiteral("it") << 0 << QSet<QString>(all.begin(), all.end());
}

void TestCatalogs::translateWhatTheyShould()
{
    QFETCH(QString, code);
    QFETCH(int, kept);
    QFETCH(QSet<QString>, untranslated);
    const PoCatalog catalog = builtIn(code);
    QVERIFY(catalog.isValid());
    // The catalog's own count and the set gathered from isTranslation() are checked separately.
    // The count alone would miss one translation being lost while another is gained.
    QCOMPARE(catalog.count(), kept);
    QSet<QString> empty;
    for (const PoEntry &e : catalog.entries()) {
        if (!e.isTranslation())
            empty << e.reference;
    }
    QCOMPARE(empty, untranslated);
}

void TestCatalogs::englishCatalogIsTheDesign()
{
    const PoCatalog catalog = builtIn(QStringLiteral("en"));
    QVERIFY(catalog.isValid());
    const QSet<QString> twelve = untranslatedEverywhere();
    // Each entry falls into one of three cases: untranslated, the one text that differs from its
    // msgid, or a msgstr equal to the msgid.
    for (const PoEntry &e : catalog.entries()) {
        if (twelve.contains(e.reference))
            QVERIFY(e.msgstr.isEmpty());
        else if (e.reference == QLatin1String("umain.rswriteok"))
            QCOMPARE(e.msgstr, QStringLiteral("OK"));
        else
            QCOMPARE(e.msgstr, e.msgid);
    }

    // The 24 entries with a context, as the translators' tool wrote them.
    const QStringList withContext = {
        "TFMAIN.CAPTION",
        "tfmain.cbdisablesos.caption",
        "tfmain.cbonlynavilights.caption",
        "tfmain.gbautooff.caption",
        "tfmain.l2.caption",
        "TFMAIN.LLANG.CAPTION",
        "tfmain.lvalue1.caption",
        "tfmain.lvalue2.caption",
        "tfmain.lvalue3.caption",
        "TFMAIN.RBACCELCUSTOM.CAPTION",
        "TFMAIN.RBACCELOFF.CAPTION",
        "tfmain.rbautooffcustom.caption",
        "tfmain.rbautooffoff.caption",
        "umain.rsappname",
        "umain.rschose1ofaccel",
        "umain.rschose1ofautooff",
        "umain.rschose1ofdatarate",
        "umain.rschose1offreq1program",
        "umain.rschose1ofhpf",
        "umain.rsconnected",
        "umain.rserrorwriting",
        "umain.rsflashlight",
        "umain.rslangenglish",
        "umain.rsonlynavigationlights",
    };
    // Contexts keep the letter case of the file while references are lower case, so
    // "TFMAIN.CAPTION" must match "tfmain.caption" once lowered. The list is gathered in entry
    // order, so the expected list has to follow the order of identifiers, not of upper and lower
    // case.
    QStringList contexts;
    for (const PoEntry &e : catalog.entries()) {
        if (!e.context.isEmpty()) {
            QCOMPARE(e.context.toLower(), e.reference);
            contexts << e.context;
        }
    }
    QCOMPARE(contexts, withContext);
}

void TestCatalogs::tellingRows_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("text");
    struct Row {
        const char *id;
        const char *de, *es, *fr, *pl;
    };
    // Samples with something easily lost: accented letters, format arguments, and the leading
    // space in the Spanish " Apagado", which must survive parsing. An empty string expects the
    // entry to exist without a translation.
    const Row rows[] = {
        { "umain.rsworktimeformat", "Die Arbeitszeit: %d stunden, %d minuten",
            "Tiempo de trabajo: %d horas, %d minutos",
            "Temps de fonctionnement: %d heures, %d minutes", "Czas pracy: %d godz., %d min." },
        { "umain.rstresholdoff", "Ausgeschaltet", " Apagado", "Désactivé", "wyłączony" },
        { "umain.rswriteok", "OK", "OK", "OK", "OK" },
        { "umain.rsnotsupported", "Nicht-Version unterstützt: %d. Upgrade this program",
            "No es compatible con la versión %d. Upgrade this program",
            "Version Non pris en charge %d. Upgrade this program",
            "Nie obsługiwana wersja: %d. Uaktualnij ten program" },
        { "umain.rsautostartdisabled", "Lass nicht an", "No ejecutar", "Ne pas mettre en marche",
            "Nie uruchamiaj" },
        { "tfmain.llang.caption", "Die Sprache", " Idioma", "Langue:", "Język:" },
        { "tfmain.bwrite.caption", "Schreib auf", "Guardar", "Enregistrer", "Zapisz" },
        { "umain.rslangpolish", "", "", "Polonais", "Polski" },
    };
    for (const Row &r : rows) {
        const char *codes[] = { "de", "es", "fr", "pl" };
        const char *texts[] = { r.de, r.es, r.fr, r.pl };
        for (int i = 0; i < 4; ++i) {
            // Eight identifiers in four languages give 32 rows, named like "de umain.rswriteok".
            // Codes and identifiers are plain ASCII, but the texts need fromUtf8 or "Désactivé"
            // would be garbled.
            QTest::addRow("%s %s", codes[i], r.id)
                << QString::fromLatin1(codes[i]) << QString::fromLatin1(r.id)
                << QString::fromUtf8(texts[i]);
        }
    }
    QTest::newRow("escaped quotes")
        << QStringLiteral("en") << QStringLiteral("umain.rschose1ofaccel")
        << QStringLiteral("Select one of the options in the group \"Accelerometer\"");
}

void TestCatalogs::tellingRows()
{
    QFETCH(QString, code);
    QFETCH(QString, id);
    QFETCH(QString, text);
    const PoCatalog catalog = builtIn(code);
    // Searches the entries by reference, so that an untranslated entry is found as well and its
    // empty msgstr can be compared.
    const auto it = std::find_if(catalog.entries().begin(), catalog.entries().end(),
        [&](const PoEntry &e) { return e.reference == id; });
    QVERIFY(it != catalog.entries().end());
    QCOMPARE(it->msgstr, text);
}

void TestCatalogs::headerIsNoTranslation()
{
    for (const char *code : kCodes) {
        const PoCatalog catalog = builtIn(QLatin1String(code));
        QVERIFY(catalog.header().contains(QLatin1String("charset=UTF-8")));
        // The newline is part of the search, so the language field must end right after the code;
        // "de_AT" would not pass for "de".
        QVERIFY(
            catalog.header().contains(QStringLiteral("Language: %1\n").arg(QLatin1String(code))));
        // In a .po file the header is the entry with an empty msgid. It must not be returned as
        // the translation of an empty text, nor be counted among the 77 entries.
        QVERIFY(!catalog.findByMsgid(QString()));
        QCOMPARE(catalog.entries().size(), 77);
    }
}

void TestCatalogs::resourceNamesIgnoreCase_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("found");
    QTest::newRow("as asked") << QStringLiteral("Ardenta.de") << true;
    QTest::newRow("upper case") << QStringLiteral("ARDENTA.DE") << true;
    QTest::newRow("mixed") << QStringLiteral("ardenta.Pl") << true;
    // A catalog that translates nothing is still found and valid; being empty of translations is
    // not a loading error.
    QTest::newRow("italian") << QStringLiteral("Ardenta.it") << true;
    QTest::newRow("unknown code") << QStringLiteral("Ardenta.xx") << false;
    QTest::newRow("no code") << QStringLiteral("Ardenta.") << false;
    // The argument is a resource name, not a file path, so a relative path must not reach a
    // catalog.
    QTest::newRow("path") << QStringLiteral("../i18n/ardenta.de") << false;
}

void TestCatalogs::resourceNamesIgnoreCase()
{
    QFETCH(QString, name);
    QFETCH(bool, found);
    PoCatalog catalog;
    // The catalog starts out fresh in each row, so after a failed load it must still report itself
    // as invalid.
    QCOMPARE(LoadCatalogResource(name, &catalog), found);
    QCOMPARE(catalog.isValid(), found);
}

// CATALOG_DIR comes from the build and must be a string literal, since it is joined with the file
// name at compile time. These rows check the source files, not the copies built into the program.
void TestCatalogs::passGettextCheck_data()
{
    QTest::addColumn<QString>("path");
    for (const char *code : kCodes)
        QTest::newRow(code)
            << QStringLiteral(CATALOG_DIR "/ardenta.%1.po").arg(QLatin1String(code));
}

void TestCatalogs::passGettextCheck()
{
    QFETCH(QString, path);
    const QString msgfmt = QStringLiteral(MSGFMT_EXECUTABLE);
    // CMake leaves a value ending in NOTFOUND when a program search fails. The test then fails
    // instead of being skipped, so a build machine without gettext cannot pass unnoticed.
    if (msgfmt.isEmpty() || msgfmt.endsWith(QLatin1String("NOTFOUND")))
        QFAIL("msgfmt was not found when the build was configured (install gettext)");
    QProcess process;
    // Only the diagnostics matter, so the compiled catalog is written to /dev/null.
    process.start(msgfmt,
        { QStringLiteral("--check"), QStringLiteral("-o"), QStringLiteral("/dev/null"), path });
    // Waits up to 30 seconds. The result is also false when msgfmt could not be started.
    QVERIFY(process.waitForFinished(30000));
    const QByteArray messages = process.readAllStandardError();
    // The exit status is tested first because the exit code means nothing after a crash. The error
    // output has been read beforehand so it can serve as the failure message.
    QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
        messages.constData());
    QVERIFY2(messages.isEmpty(), messages.constData()); // not even a warning
}

void TestCatalogs::messagesByIdentifierThenMsgid()
{
    PoCatalog catalog;
    // Each entry covers one way of matching. The first has a known identifier in upper case with
    // an unrelated msgid, so only the identifier can match. The second has an unknown identifier
    // but the msgid "Off", the English text of a message. The third replaces a format string. The
    // doubled backslash puts the two characters \n into the .po text, for the parser to turn into
    // a newline.
    QVERIFY(
        catalog.parse("msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                      "#: UMAIN.RSSOS\nmsgid \"Something else\"\nmsgstr \"SOS!\"\n\n"
                      "#: other.offtext\nmsgid \"Off\"\nmsgstr \"Aus\"\n\n"
                      "#: umain.rsworktimeformat\nmsgid \"Working time: %d hours, %d minutes\"\n"
                      "msgstr \"%d h %d min\"\n"));
    QVERIFY(TranslateMessages(catalog));
    QCOMPARE(Messages::text(Msg::Sos), QStringLiteral("SOS!")); // by identifier
    QCOMPARE(Messages::text(Msg::TresholdOff), QStringLiteral("Aus")); // by msgid
    QCOMPARE(Messages::format(Msg::WorkTimeFormat, 12, 5), QStringLiteral("12 h 5 min"));
}

void TestCatalogs::messagesWithoutEntryReturnToEnglish()
{
    // The catalogs are applied one after another without a reset between them, so each step shows
    // what happens to texts left by the previous language. Changing the order would remove that
    // evidence.
    QVERIFY(TranslateMessages(builtIn(QStringLiteral("pl"))));
    QCOMPARE(Messages::text(Msg::LangPolish), QStringLiteral("Polski"));
    QCOMPARE(Messages::text(Msg::WriteOk), QStringLiteral("OK"));

    // German has no language names: they return to English, not stay Polish.
    QVERIFY(TranslateMessages(builtIn(QStringLiteral("de"))));
    QCOMPARE(Messages::text(Msg::LangPolish), QStringLiteral("Polish"));
    QCOMPARE(Messages::text(Msg::TresholdOff), QStringLiteral("Ausgeschaltet"));

    // English translates "Write OK" as "OK".
    QVERIFY(TranslateMessages(builtIn(QStringLiteral("en"))));
    QCOMPARE(Messages::text(Msg::TresholdOff), QStringLiteral("Off"));
    QCOMPARE(Messages::text(Msg::WriteOk), QStringLiteral("OK"));

    // Italian translates nothing: every message is back to its default.
    QVERIFY(TranslateMessages(builtIn(QStringLiteral("it"))));
    // English was applied just before, with "OK" for the write message, so this loop also shows
    // that this text goes back to its own default.
    for (int i = 0; i < Messages::Count; ++i)
        QCOMPARE(Messages::text(Msg(i)), Messages::defaultText(Msg(i)));
}

void TestCatalogs::invalidCatalogLeavesMessages()
{
    // German is applied first so that an unwanted reset would show: the message would then read
    // "Off" instead of "Ausgeschaltet".
    QVERIFY(TranslateMessages(builtIn(QStringLiteral("de"))));
    PoCatalog broken;
    // The msgid lacks its closing quote, which makes parsing fail. TranslateMessages() must then
    // report false and leave the messages as they were.
    QVERIFY(
        !broken.parse("msgid \"\"\nmsgstr \"\"\n\n#: umain.rssos\nmsgid \"S.O.S.\nmsgstr \"\"\n"));
    QVERIFY(!TranslateMessages(broken));
    QCOMPARE(Messages::text(Msg::TresholdOff), QStringLiteral("Ausgeschaltet"));
}

QTEST_GUILESS_MAIN(TestCatalogs)
#include "tst_catalogs.moc"
