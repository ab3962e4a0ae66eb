// The language switch on a small window shaped like the main window: window
// texts, messages, Qt's own texts, the start-up choice and the "lang" folder.
#include "Languages.h"
#include "Localizer.h"
#include "Messages.h"
#include "PoCatalog.h"
#include "TemporaryWorkingDirectory.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLibraryInfo>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// A label whose text cannot be written: applying a catalog to it fails.
class ReadOnlyLabel : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text)
public:
    using QLabel::QLabel;
};

// The main window in miniature: same form name, same object names.
class MiniMainWindow : public QWidget
{
    Q_OBJECT
public:
    explicit MiniMainWindow(bool brokenLanguageLabel = false)
    {
        // The object name comes from Localizer's own constant, so entries with identifiers such as
        // "tfmain.llang.caption" reach this window just as they reach the real one.
        setObjectName(QLatin1String(Localizer::MainFormName));
        setWindowTitle(QStringLiteral("Quellin Configurator"));
        // Both kinds of label get the same text and the same object name, so one catalog entry
        // addresses either. They differ in the "text" property: the read-only one has no WRITE
        // accessor, so setting it through the property system fails, while the QLabel constructor
        // can still give it its first text.
        LLang = brokenLanguageLabel ? new ReadOnlyLabel(QStringLiteral("Language:"), this)
                                    : new QLabel(QStringLiteral("Language:"), this);
        LLang->setObjectName(QStringLiteral("LLang"));
        BRead = named(new QPushButton(QStringLiteral("Read the settings"), this), "BRead");
        BRead->setToolTip(QStringLiteral("Read and show settings from controller"));
        BWrite = named(new QPushButton(QStringLiteral("Save"), this), "BWrite");
        BWrite->setToolTip(QStringLiteral("Write settings to controller"));
        GBAccel = named(new QGroupBox(QStringLiteral("Accelerometer"), this), "GBAccel");
        RBAccelOff = named(new QRadioButton(QStringLiteral("off"), GBAccel), "RBAccelOff");
        CBGroundConnected = named(
            new QCheckBox(QStringLiteral("Groud always connected"), this), "CBGroundConnected");
        // A unit with a leading blank that the tests expect to stay as it is. It shows that
        // applying a catalog leaves a text without a translation alone.
        LUnit = named(new QLabel(QStringLiteral(" V"), this), "LUnit");
        PopupMenu1 = named(new QMenu(this), "PopupMenu1");
        MIDefaultCurrents = named(
            PopupMenu1->addAction(QStringLiteral("Restore default currents")), "MIDefaultCurrents");
        CBLang = named(new QComboBox(this), "CBLang");
        // The items must come in the order of the Index enumerators below, because the tests pass
        // the same number to setCurrentIndex(), itemText() and Localizer::apply().
        Localizer::FillLanguageBox(CBLang);
    }

    // The window owns these objects through Qt's parent chain, so the pointers are valid as long
    // as the window is. They are public so that the tests can read the texts directly.
    QLabel *LLang;
    QPushButton *BRead, *BWrite;
    QGroupBox *GBAccel;
    QRadioButton *RBAccelOff;
    QCheckBox *CBGroundConnected;
    QLabel *LUnit;
    QMenu *PopupMenu1;
    QAction *MIDefaultCurrents;
    QComboBox *CBLang;

private:
    // Returns the pointer in its own type, so that creating, naming and assigning fit into one
    // expression without a cast. The name must be set because catalog identifiers find an object
    // by it.
    template <typename T> static T *named(T *object, const char *name)
    {
        object->setObjectName(QLatin1String(name));
        return object;
    }
};

namespace
{

// Positions in the language table, which the tests pass to apply() as plain numbers. The values
// must follow the table's order; -1 stands for "no language" and so has no enumerator.
enum Index { English = 0, French = 1, Polish = 2, Spanish = 3, German = 4 };

// The entry with the empty msgid that a catalog has to begin with, or the reader refuses it. The
// blank line at the end closes the header, so an entry can be appended directly.
const QByteArray kHeader
    = "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n";

// Files in the "lang" folder are looked up by the name of the running executable, so the tests
// derive it instead of writing it out. completeBaseName() drops just the last suffix: "a.b.exe"
// gives "a.b".
QString programName()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

// Creates the parent folders first, because QFile::open() does not. A relative path lands in the
// current working directory, so a test that passes one must already have switched to its temporary
// directory. A short write counts as failure too.
bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// Points the user's data folder (XDG_DATA_HOME) at a temporary folder while
// a test runs.
class TemporaryDataHome
{
public:
    // The old value is read in the initializer list, before the body overwrites it. The separate
    // flag tells a variable that was set but empty from one that was not set, so the destructor
    // can restore either state.
    TemporaryDataHome()
        : previous(qgetenv("XDG_DATA_HOME"))
        , hadPrevious(qEnvironmentVariableIsSet("XDG_DATA_HOME"))
    {
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path()));
    }
    // Runs on an early return from a failed QVERIFY as well, so later tests see the original
    // environment. The members are destroyed after this body, so the variable no longer names the
    // folder when QTemporaryDir deletes it.
    ~TemporaryDataHome()
    {
        if (hadPrevious)
            qputenv("XDG_DATA_HOME", previous);
        else
            qunsetenv("XDG_DATA_HOME");
    }
    bool isValid() const { return dir.isValid(); }
    // Resolves symbolic links in the path of the temporary folder. The folder has to exist, since
    // canonicalFilePath() returns an empty string otherwise.
    QString path() const { return QFileInfo(dir.path()).canonicalFilePath(); }

private:
    QTemporaryDir dir;
    QByteArray previous;
    bool hadPrevious;
};

// A German catalog whose label text says where it lies.
QByteArray labelledCatalog(const QString &label)
{
    // The label goes between the quotes without escaping, so it must contain no double quote,
    // backslash or line break.
    return kHeader + "#: tfmain.llang.caption\nmsgid \"Language:\"\nmsgstr \"" + label.toUtf8()
        + "\"\n";
}

// The expected texts must match those set in the MiniMainWindow constructor. A failing QCOMPARE
// returns from this helper and not from the calling test, which then runs on but is still reported
// as failed.
void verifyEnglishWindow(const MiniMainWindow &w)
{
    QCOMPARE(w.windowTitle(), QStringLiteral("Quellin Configurator"));
    QCOMPARE(w.LLang->text(), QStringLiteral("Language:"));
    QCOMPARE(w.BRead->text(), QStringLiteral("Read the settings"));
    QCOMPARE(w.BRead->toolTip(), QStringLiteral("Read and show settings from controller"));
    QCOMPARE(w.BWrite->text(), QStringLiteral("Save"));
    QCOMPARE(w.GBAccel->title(), QStringLiteral("Accelerometer"));
    QCOMPARE(w.RBAccelOff->text(), QStringLiteral("off"));
    QCOMPARE(w.CBGroundConnected->text(), QStringLiteral("Groud always connected"));
    QCOMPARE(w.MIDefaultCurrents->text(), QStringLiteral("Restore default currents"));
    QCOMPARE(w.LUnit->text(), QStringLiteral(" V"));
}

} // namespace

class TestLocalizer : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and each data row. The message texts are global
    // and outlive a Localizer, so without the reset a test would start with the language of the
    // one before it.
    void init() { Messages::resetAll(); }

    void startupChoice_data();
    void startupChoice();

    void germanTranslatesWindowAndMessages();
    void polishThenGermanKeepsTextsGermanLacks();
    void backToEnglishAfterAnotherLanguage();
    void spanishKeepsLeadingBlanks();
    void catalogWithoutMessagesRestoresEnglish();
    void indexOutsideTableChangesNothing();
    void windowOpenedLaterGetsCurrentTexts();
    void qtOwnTextsFollowTheLanguage();
    void failureShowsMessageAndSkipsRemainingWindows();

    void emptyLangFolderChangesNothing();
    void langFolderFileIsUsed_data();
    void langFolderFileIsUsed();
    void malformedLangFileChangesNothing();
    void langFolderPlaces();
    void langFolderFirstFoundWins();
};

void TestLocalizer::startupChoice_data()
{
    // The column types must match what QFETCH asks for, hence the int() around the enumerators in
    // the rows below.
    QTest::addColumn<QString>("locale");
    QTest::addColumn<int>("index");
    QTest::newRow("de_DE") << QStringLiteral("de_DE") << int(German);
    QTest::newRow("de_AT by language code") << QStringLiteral("de_AT") << int(German);
    QTest::newRow("pl_PL") << QStringLiteral("pl_PL") << int(Polish);
    QTest::newRow("fr_CA") << QStringLiteral("fr_CA") << int(French);
    QTest::newRow("es_ES") << QStringLiteral("es_ES") << int(Spanish);
    QTest::newRow("en_US") << QStringLiteral("en_US") << int(English);
    QTest::newRow("en exact") << QStringLiteral("en") << int(English);
    // -1 means that no language is chosen. Italian gets it although a catalog for "it" exists and
    // is loaded by code in a later test: what counts here is whether the language is offered.
    QTest::newRow("it_IT not offered") << QStringLiteral("it_IT") << -1;
    QTest::newRow("ja_JP") << QStringLiteral("ja_JP") << -1;
    QTest::newRow("C locale") << QStringLiteral("C") << -1;
    QTest::newRow("case matters") << QStringLiteral("DE_de") << -1;
    QTest::newRow("empty") << QString() << -1;
}

void TestLocalizer::startupChoice()
{
    QFETCH(QString, locale);
    QFETCH(int, index);
    QCOMPARE(StartupLanguageIndex(locale), index);
}

void TestLocalizer::germanTranslatesWindowAndMessages()
{
    MiniMainWindow w;
    Localizer localizer;
    // The box is set by hand because apply() is given the index separately. The selection matters
    // further down, where renaming the items must leave it at German.
    w.CBLang->setCurrentIndex(German);
    QVERIFY(localizer.apply(German, &w));

    QCOMPARE(w.windowTitle(), QStringLiteral("Quellin Konfigurator"));
    QCOMPARE(w.LLang->text(), QStringLiteral("Die Sprache"));
    QCOMPARE(w.BWrite->text(), QStringLiteral("Schreib auf"));
    QCOMPARE(w.BRead->text(), QStringLiteral("Einstellungen lesen"));
    QCOMPARE(w.GBAccel->title(), QStringLiteral("Beschleunigungssensor"));
    QCOMPARE(w.RBAccelOff->text(), QStringLiteral("aus"));
    // Not in the German catalog, or untranslated everywhere: unchanged.
    QCOMPARE(w.BRead->toolTip(), QStringLiteral("Read and show settings from controller"));
    QCOMPARE(w.MIDefaultCurrents->text(), QStringLiteral("Restore default currents"));
    QCOMPARE(w.LUnit->text(), QStringLiteral(" V"));

    QCOMPARE(Messages::text(Msg::TresholdOff), QStringLiteral("Ausgeschaltet"));
    QCOMPARE(Messages::text(Msg::WriteOk), QStringLiteral("OK"));
    // The German catalog has no language names: the box keeps English names.
    Localizer::RenameLanguageItems(w.CBLang);
    QCOMPARE(w.CBLang->itemText(Polish), QStringLiteral("Polish"));
    QCOMPARE(w.CBLang->currentIndex(), int(German));
}

// Goes from one language straight to another on the same window, without English in between, so
// that texts left over from the first language become visible.
void TestLocalizer::polishThenGermanKeepsTextsGermanLacks()
{
    MiniMainWindow w;
    Localizer localizer;
    w.CBLang->setCurrentIndex(Polish);
    QVERIFY(localizer.apply(Polish, &w));
    QCOMPARE(w.CBGroundConnected->text(), QStringLiteral("Masa zawsze podłączona"));
    QCOMPARE(w.MIDefaultCurrents->text(), QStringLiteral("Przywróć domyślne prądy"));
    QCOMPARE(w.BRead->toolTip(), QStringLiteral("Odczytaj i pokaż ustawienia ze sterownika"));
    Localizer::RenameLanguageItems(w.CBLang);
    QCOMPARE(w.CBLang->itemText(English), QStringLiteral("Angielski"));
    QCOMPARE(w.CBLang->currentIndex(), int(Polish));

    QVERIFY(localizer.apply(German, &w));
    // Window texts the German catalog lacks stay Polish ...
    QCOMPARE(w.CBGroundConnected->text(), QStringLiteral("Masa zawsze podłączona"));
    QCOMPARE(w.MIDefaultCurrents->text(), QStringLiteral("Przywróć domyślne prądy"));
    QCOMPARE(w.BRead->toolTip(), QStringLiteral("Odczytaj i pokaż ustawienia ze sterownika"));
    QCOMPARE(w.LLang->text(), QStringLiteral("Die Sprache"));
    // ... while messages it lacks return to English.
    QCOMPARE(LanguageName(QStringLiteral("pl")), QStringLiteral("Polish"));
    Localizer::RenameLanguageItems(w.CBLang);
    QCOMPARE(w.CBLang->itemText(English), QStringLiteral("English"));
}

void TestLocalizer::backToEnglishAfterAnotherLanguage()
{
    MiniMainWindow w;
    Localizer localizer;
    QCOMPARE(Messages::text(Msg::WriteOk), QStringLiteral("Write OK"));
    QVERIFY(localizer.apply(Polish, &w));
    QVERIFY(localizer.apply(English, &w));
    // The second call finds the English texts already in place, so it shows that applying a
    // catalog does not depend on the texts it replaces.
    QVERIFY(localizer.apply(English, &w)); // choosing it again changes nothing
    verifyEnglishWindow(w);
    for (int i = 0; i < Messages::Count; ++i) {
        const Msg m = Msg(i);
        // WriteOk is the one exception: its built-in default is "Write OK", as checked at the
        // start, but the English catalog translates it to "OK". So English after a switch differs
        // from English before any catalog was loaded.
        QCOMPARE(
            Messages::text(m), m == Msg::WriteOk ? QStringLiteral("OK") : Messages::defaultText(m));
    }
}

// The blank before the word belongs to the translation in the catalog. Trimming strings anywhere
// between the file and the window would break both comparisons.
void TestLocalizer::spanishKeepsLeadingBlanks()
{
    MiniMainWindow w;
    Localizer localizer;
    QVERIFY(localizer.apply(Spanish, &w));
    QCOMPARE(w.LLang->text(), QStringLiteral(" Idioma"));
    QCOMPARE(Messages::text(Msg::TresholdOff), QStringLiteral(" Apagado"));
}

void TestLocalizer::catalogWithoutMessagesRestoresEnglish()
{
    MiniMainWindow w;
    Localizer localizer;
    QVERIFY(localizer.apply(German, &w));
    // Italian cannot be chosen, but its catalog shows the rule: no entry,
    // English message; window texts keep what they have.
    QVERIFY(localizer.LoadLanguageResources(QStringLiteral("it"), &w));
    for (int i = 0; i < Messages::Count; ++i)
        QCOMPARE(Messages::text(Msg(i)), Messages::defaultText(Msg(i)));
    QCOMPARE(w.LLang->text(), QStringLiteral("Die Sprache"));
}

void TestLocalizer::indexOutsideTableChangesNothing()
{
    MiniMainWindow w;
    Localizer localizer;
    // -1 is what StartupLanguageIndex() returns for a language that is not offered, and
    // LanguageCount is the first index past the end of the table. Both must be refused before
    // anything is loaded, so catalog() is still null below.
    QVERIFY(!localizer.apply(-1, &w));
    QVERIFY(!localizer.apply(LanguageCount, &w));
    QVERIFY(!localizer.LoadLanguageResources(QStringLiteral("xx"), &w));
    QVERIFY(!localizer.catalog());
    verifyEnglishWindow(w);
    QCOMPARE(Messages::text(Msg::WriteOk), QStringLiteral("Write OK"));
}

void TestLocalizer::windowOpenedLaterGetsCurrentTexts()
{
    Localizer localizer;
    {
        MiniMainWindow before;
        // Succeeds without a catalog: having nothing to apply is no failure, so a window may be
        // opened before a language was chosen.
        QVERIFY(localizer.applyWindowTexts(&before)); // nothing applied yet
        verifyEnglishWindow(before);
    }
    // No window is passed and the first one is already destroyed, so this call loads the catalog
    // and sets the messages. The window created next gets its texts from the catalog the Localizer
    // still holds.
    QVERIFY(localizer.apply(French));
    MiniMainWindow later;
    QVERIFY(localizer.applyWindowTexts(&later));
    QCOMPARE(later.LLang->text(), QStringLiteral("Langue:"));
    QCOMPARE(later.BWrite->text(), QStringLiteral("Enregistrer"));
}

void TestLocalizer::qtOwnTextsFollowTheLanguage()
{
    const QDir translations(QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    if (!translations.exists(QStringLiteral("qtbase_de.qm")))
        QSKIP("Qt's translations are not installed (Debian package qt6-translations-l10n)");
    // A function rather than a stored string, because translate() asks the translators installed
    // at the moment of the call. It returns the English source text when none of them knows it.
    const auto cancel = [] { return QCoreApplication::translate("QProgressDialog", "Cancel"); };

    Localizer localizer;
    QVERIFY(localizer.apply(German));
    QVERIFY(localizer.hasQtTranslation());
    QCOMPARE(cancel(), QStringLiteral("Abbrechen"));
    QVERIFY(localizer.apply(Polish));
    QCOMPARE(cancel(), QStringLiteral("Anuluj"));
    // The previous translator is gone, not merely shadowed.
    QVERIFY(localizer.apply(English));
    QCOMPARE(cancel(), QStringLiteral("Cancel"));
}

void TestLocalizer::failureShowsMessageAndSkipsRemainingWindows()
{
    MiniMainWindow broken(true);
    MiniMainWindow other;
    Localizer localizer;

    QString shown;
    // The message box waits for an answer, so the timer has to read and close it from inside the
    // event loop. It must be running before apply() is called, or a box that blocks there would
    // never be closed.
    QTimer closer;
    closer.setInterval(10);
    connect(&closer, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            shown = box->text();
            box->accept();
        }
    });
    closer.start();
    QVERIFY(localizer.apply(German, &broken)); // the messages were translated
    // Keeps processing events until the text arrives or the time limit passes, so the check works
    // whether the box opens during apply() or after it returned.
    QTRY_COMPARE(shown, QStringLiteral("blad"));
    closer.stop();

    QCOMPARE(Messages::text(Msg::TresholdOff), QStringLiteral("Ausgeschaltet"));
    QCOMPARE(broken.LLang->text(), QStringLiteral("Language:"));
    verifyEnglishWindow(other); // the loop ended at the failing window
}

void TestLocalizer::emptyLangFolderChangesNothing()
{
    TemporaryWorkingDirectory cwd;
    QVERIFY(cwd.isValid());
    // An existing "lang" folder replaces the built-in catalogs, even when it is empty. German is
    // built in, yet apply() fails below because this folder has no file for it.
    QVERIFY(QDir().mkdir(QStringLiteral("lang")));
    MiniMainWindow w;
    Localizer localizer;
    bool boxShown = false;
    QTimer watcher;
    watcher.setInterval(10);
    // Closes whatever modal window appears and remembers it. A box that should not be there then
    // makes the test fail instead of hanging it.
    connect(&watcher, &QTimer::timeout, [&] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            boxShown = true;
            modal->close();
        }
    });
    watcher.start();
    QVERIFY(!localizer.apply(German, &w));
    QCOMPARE(QApplication::activeModalWidget(), nullptr); // a box would be up by now
    watcher.stop();
    QVERIFY(!boxShown);
    verifyEnglishWindow(w);
    QCOMPARE(Messages::text(Msg::WriteOk), QStringLiteral("Write OK"));
    QVERIFY(!localizer.catalog());
}

void TestLocalizer::langFolderFileIsUsed_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("expectedLabel");
    const QString program = programName();
    const QString inCodeFolder = QStringLiteral("lang/de/%1.po").arg(program);
    const QString withCode = QStringLiteral("lang/%1.de.po").arg(program);
    QTest::newRow("lang/<code>/<program>.po") << QStringList { inCodeFolder } << inCodeFolder;
    QTest::newRow("lang/<program>.<code>.po") << QStringList { withCode } << withCode;
    // The file that should lose is written first, so the result depends on the lookup order and
    // not on which file was created first.
    QTest::newRow("code folder first") << QStringList { withCode, inCodeFolder } << inCodeFolder;
}

void TestLocalizer::langFolderFileIsUsed()
{
    QFETCH(QStringList, files);
    QFETCH(QString, expectedLabel);
    TemporaryWorkingDirectory cwd;
    QVERIFY(cwd.isValid());
    // Each file names itself in the label, so the test sees which was read.
    for (const QString &file : files) {
        QVERIFY(writeFile(file,
            kHeader + "#: tfmain.llang.caption\nmsgid \"Language:\"\nmsgstr \"" + file.toUtf8()
                + "\"\n\n#: umain.rstresholdoff\nmsgid \"Off\"\nmsgstr \"Aus "
                  "(Datei)\"\n"));
    }
    MiniMainWindow w;
    Localizer localizer;
    QVERIFY(localizer.apply(German, &w));
    QCOMPARE(w.LLang->text(), expectedLabel);
    QCOMPARE(Messages::text(Msg::TresholdOff), QStringLiteral("Aus (Datei)"));
    // Only the file counts: what it lacks is not taken from the built-in catalog.
    QCOMPARE(Messages::text(Msg::WriteOk), QStringLiteral("Write OK"));
    QCOMPARE(w.BWrite->text(), QStringLiteral("Save"));
}

void TestLocalizer::malformedLangFileChangesNothing()
{
    MiniMainWindow w;
    Localizer localizer;
    // Has to come before the temporary working directory is entered, so that a German catalog is
    // loaded and held when the Polish file fails.
    QVERIFY(localizer.apply(German, &w)); // built in: there is no "lang" folder yet

    TemporaryWorkingDirectory cwd;
    QVERIFY(cwd.isValid());
    // The msgid lacks its closing quote, so the string runs into the line end and the parse fails
    // at that point.
    QVERIFY(writeFile(QStringLiteral("lang/pl/%1.po").arg(programName()),
        kHeader + "#: tfmain.llang.caption\nmsgid \"Language:\nmsgstr \"Zepsute\"\n"));
    QVERIFY(!localizer.apply(Polish, &w));
    QCOMPARE(w.LLang->text(), QStringLiteral("Die Sprache"));
    QCOMPARE(Messages::text(Msg::TresholdOff), QStringLiteral("Ausgeschaltet"));
    // A failed parse empties the PoCatalog it was called on. Finding the German entry here shows
    // that the held catalog was not the one the Polish file was read into.
    QCOMPARE(localizer.catalog()->findById(QStringLiteral("tfmain.llang.caption"))->msgstr,
        QStringLiteral("Die Sprache"));
}

void TestLocalizer::langFolderPlaces()
{
    TemporaryWorkingDirectory cwd;
    QVERIFY(cwd.isValid());
    TemporaryDataHome data;
    QVERIFY(data.isValid());

    // The working directory, beside the executable, the user's data folder.
    const QStringList folders = Localizer::LangFolderCandidates();
    QCOMPARE(folders.size(), 3);
    for (const QString &folder : folders)
        QCOMPARE(QFileInfo(folder).fileName(), QStringLiteral("lang"));
    // Compares the parent folders, because "lang" itself does not exist here and
    // canonicalFilePath() would return an empty string for it. Canonical paths keep a symbolic
    // link in the temporary path from causing a mismatch.
    QCOMPARE(QFileInfo(QFileInfo(folders[0]).path()).canonicalFilePath(),
        QFileInfo(cwd.path(QStringLiteral("."))).canonicalFilePath());
    QCOMPARE(QFileInfo(QFileInfo(folders[1]).path()).canonicalFilePath(),
        QFileInfo(QCoreApplication::applicationFilePath()).canonicalPath());
    QVERIFY2(folders[2].startsWith(data.path() + QLatin1Char('/')), qPrintable(folders[2]));
    // The candidates are places to look, whereas LangFolder() names one that exists. None does at
    // this point, so it is empty.
    QVERIFY(Localizer::LangFolder().isEmpty());
}

void TestLocalizer::langFolderFirstFoundWins()
{
    TemporaryWorkingDirectory cwd;
    QVERIFY(cwd.isValid());
    TemporaryDataHome data;
    QVERIFY(data.isValid());
    const QString name = QStringLiteral("%1.de.po").arg(programName());
    MiniMainWindow w;
    Localizer localizer;

    // Only the user's data folder has one (an installed program's users
    // cannot write beside it).
    const QString dataLang = Localizer::LangFolderCandidates().value(2);
    QVERIFY(writeFile(
        dataLang + QLatin1Char('/') + name, labelledCatalog(QStringLiteral("user's data folder"))));
    QCOMPARE(Localizer::LangFolder(), dataLang);
    QVERIFY(localizer.apply(German, &w));
    QCOMPARE(w.LLang->text(), QStringLiteral("user's data folder"));

    // One in the working directory comes first.
    QVERIFY(writeFile(
        QStringLiteral("lang/") + name, labelledCatalog(QStringLiteral("working directory"))));
    // The same Localizer is used again, so this passes only if the folder is searched anew on each
    // apply() and not remembered from the first one.
    QVERIFY(localizer.apply(German, &w));
    QCOMPARE(w.LLang->text(), QStringLiteral("working directory"));

    // The first folder found is the one read, even when it lacks the language.
    QVERIFY(QFile::remove(cwd.path(QStringLiteral("lang/") + name)));
    QVERIFY(!localizer.apply(German, &w));
    QCOMPARE(w.LLang->text(), QStringLiteral("working directory"));
}

// The tests create widgets, so they need the QApplication this macro sets up; the variant without
// a GUI would not do.
QTEST_MAIN(TestLocalizer)
#include "tst_localizer.moc"
