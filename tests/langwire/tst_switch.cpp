// Switching the language on the real main window through its language box:
// which texts change and which keep the previous language, the title, the
// texts the program rebuilds, choosing the same language again, the "lang"
// folder, and a layout that fits every language. The run starts in the C
// locale (see CMakeLists.txt), so the window starts English.
#include "Catalogs.h"
#include "ControllerModels.h"
#include "LangWire.h"
#include "Messages.h"
#include "PoCatalog.h"
#include "SettingsControls.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QRegularExpression>

namespace
{

// The names stand in the order of the box's items, so a language's position here is also its index
// there: Polish is item 2 and German item 4.
const QStringList englishNames = { QStringLiteral("English"), QStringLiteral("French"),
    QStringLiteral("Polish"), QStringLiteral("Spanish"), QStringLiteral("German") };

// Creates the missing folders, then replaces the file's content; a relative path starts at the
// working directory. A folder that could not be made shows up as a failed open, and a short write
// gives false as well. The file is closed on return, so the content is there for the next language
// choice.
bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// In a PO file the entry with the empty msgid is the header. It names the charset that the Polish
// letters in the tests' entries are written in, and the blank line at its end separates it from
// the entry appended to it.
const QByteArray poHeader
    = "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n";

} // namespace

// Every test builds its own AppWindows, so widget states do not pass from one test to the next.
// The message table outlives the windows, which is why init() has to reset it.
class TestLanguageSwitch : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void polishThenGermanKeepsWhatGermanLacks();
    void backToEnglishRestoresEveryCatalogText();
    void rebuildsProgramTexts_data();
    void rebuildsProgramTexts();
    void sameLanguageAgainAppliesAgain();
    void languageChangeEventKeepsTranslation();

    void emptyLangFolderChangesNoText();
    void langFolderCatalogIsUsed_data();
    void langFolderCatalogIsUsed();
    void malformedLangCatalogChangesNothing();

    void layoutFitsEveryLanguage_data();
    void layoutFitsEveryLanguage();
};

// Qt Test calls this before each test function and before each data row. An applied language would
// otherwise show in the next test: the English catalog sets WriteOk to "OK", while
// backToEnglishRestoresEveryCatalogText() expects "Write OK" before its first choice.
void TestLanguageSwitch::init()
{
    // The messages are the program's; every window starts with English ones.
    Messages::resetAll();
}

void TestLanguageSwitch::polishThenGermanKeepsWhatGermanLacks()
{
    AppWindows app;
    Ui::MainWindow *ui = app.main->ui.get();
    // The C locale selects no language, so the box has no current item and the first choice below
    // starts from the design texts.
    QCOMPARE(ui->CBLang->currentIndex(), -1);

    chooseItem(ui->CBLang, Polish);
    // A failed check inside a helper returns from the helper only, not from the test. Without this
    // test of the result the function would go on comparing texts of a switch that never took
    // place.
    if (QTest::currentTestFailed())
        return;
    const QString groundPolish = QStringLiteral("Masa zawsze podłączona");
    const QString defaultsPolish = QStringLiteral("Przywróć domyślne prądy");
    const QString readHintPolish = QStringLiteral("Odczytaj i pokaż ustawienia ze sterownika");
    QCOMPARE(plain(ui->CBGroundConnected->text()), groundPolish);
    QCOMPARE(plain(ui->MIDefaultCurrents->text()), defaultsPolish);
    QCOMPARE(plain(ui->BRead->toolTip()), readHintPolish);
    QCOMPARE(plain(ui->BWrite->text()), QStringLiteral("Zapisz"));
    // The names in the box are messages, not window texts. That is why this one turns Polish here
    // but goes back to English with the German catalog, while the untranslated window texts above
    // stay Polish.
    QCOMPARE(ui->CBLang->itemText(Polish), QStringLiteral("Polski"));

    chooseItem(ui->CBLang, German);
    if (QTest::currentTestFailed())
        return;
    // What the German catalog translates is German now...
    QCOMPARE(plain(ui->BWrite->text()), QStringLiteral("Schreib auf"));
    QCOMPARE(plain(ui->LLang->text()), QStringLiteral("Die Sprache"));
    QCOMPARE(plain(ui->GBAccel->title()), QStringLiteral("Beschleunigungssensor"));
    // ...what it lacks keeps its Polish text, also in the context menu...
    QCOMPARE(plain(ui->CBGroundConnected->text()), groundPolish);
    QCOMPARE(plain(ui->MIDefaultCurrents->text()), defaultsPolish);
    // The menu's first entry must be the very action whose text was just compared, so that text is
    // what the menu shows. On an empty menu value(0) gives null and the comparison fails without a
    // crash.
    QCOMPARE(ui->PopupMenu1->actions().value(0), ui->MIDefaultCurrents);
    QCOMPARE(plain(ui->BRead->toolTip()), readHintPolish);
    // ...and messages it lacks go back to English: the language names.
    QCOMPARE(itemTexts(ui->CBLang), englishNames);
    QCOMPARE(ui->CBLang->currentIndex(), int(German));
}

// Goes from the design texts to Polish and on to English, then takes the expected texts from the
// English catalog itself: each translated window entry is traced to its control and compared with
// what the control shows.
void TestLanguageSwitch::backToEnglishRestoresEveryCatalogText()
{
    AppWindows app;
    MainWindow *window = app.main.get();
    Ui::MainWindow *ui = window->ui.get();
    // The design texts before any language is applied.
    const QStringList design = shownTexts(window);
    QCOMPARE(Messages::text(Msg::WriteOk), QStringLiteral("Write OK"));

    chooseItem(ui->CBLang, Polish);
    if (QTest::currentTestFailed())
        return;
    // Polish has to change something first, or finding English texts at the end would prove
    // nothing about the way back.
    QVERIFY(shownTexts(window) != design);
    chooseItem(ui->CBLang, English);
    if (QTest::currentTestFailed())
        return;

    // Every window text of the English catalog is back.
    PoCatalog english;
    QVERIFY(LoadCatalogResource(QStringLiteral("Ardenta.en"), &english));
    int windowTexts = 0;
    for (const PoEntry &entry : english.entries()) {
        // A reference such as "tfmain.bwrite.caption" splits into window, control and kind of
        // text. Message entries such as "umain.rslangpolish" begin with another part and are
        // skipped, as are entries without a translation.
        const QStringList parts = entry.reference.split(QLatin1Char('.'));
        if (!entry.isTranslation() || parts.value(0) != QLatin1String("tfmain"))
            continue;
        // Counted before the special cases leave the loop, so the title and the working time are
        // in the total. The total checked after the loop also fails the test if the catalog yields
        // no entries and nothing was compared.
        ++windowTexts;
        if (parts.size() == 2) { // tfmain.caption: replaced by the model title
            QCOMPARE(window->windowTitle(), ModelTitle());
            continue;
        }
        if (parts[1] == QLatin1String("lworktime")) { // rebuilt with the hours
            QCOMPARE(
                plain(ui->LWorkTime->text()), QStringLiteral("Working time: 0 hours, 0 minutes"));
            continue;
        }
        // References are in lower case and object names are not ("bwrite" against "BWrite"), so an
        // exact search by name would find nothing. The search covers every QObject, not just
        // widgets, because menu actions have catalog texts too.
        QObject *control = nullptr;
        for (QObject *object : window->findChildren<QObject *>()) {
            if (object->objectName().compare(parts[1], Qt::CaseInsensitive) == 0)
                control = object;
        }
        QVERIFY2(control, qPrintable(entry.reference));
        // A hint is read from the tool tip. Other texts of a group box such as GBAccel are in its
        // title, those of a button such as BWrite in its text. Asking for a property the control
        // does not have would give an empty string.
        const char *property = parts[2] == QLatin1String("hint") ? "toolTip"
            : qobject_cast<QGroupBox *>(control)                 ? "title"
                                                                 : "text";
        QVERIFY2(plain(control->property(property).toString()) == entry.msgstr,
            qPrintable(
                entry.reference + QStringLiteral(": ") + control->property(property).toString()));
    }
    QCOMPARE(windowTexts, 36); // 48 window texts, less the 12 without translation
    QCOMPARE(window->windowTitle(), QStringLiteral("Quellin Configurator LX-710 v1.1"));
    QCOMPARE(itemTexts(ui->CBLang), englishNames);
    // The English catalog turns "Write OK" into "OK".
    QCOMPARE(Messages::text(Msg::WriteOk), QStringLiteral("OK"));
}

void TestLanguageSwitch::rebuildsProgramTexts_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("workTime");
    QTest::addColumn<QString>("doNotActivate");
    QTest::addColumn<QString>("off");
    QTest::newRow("de") << int(German) << QStringLiteral("Die Arbeitszeit: 2 stunden, 5 minuten")
                        << QStringLiteral("Lass nicht an") << QStringLiteral("Ausgeschaltet");
    QTest::newRow("pl") << int(Polish) << QStringLiteral("Czas pracy: 2 godz., 5 min.")
                        << QStringLiteral("Nie uruchamiaj") << QStringLiteral("wyłączony");
    // The space before "Apagado" is part of the expected text. The comparison does not trim, so
    // tidying it away here makes this row fail.
    QTest::newRow("es") << int(Spanish) << QStringLiteral("Tiempo de trabajo: 2 horas, 5 minutos")
                        << QStringLiteral("No ejecutar") << QStringLiteral(" Apagado");
    QTest::newRow("fr") << int(French)
                        << QStringLiteral("Temps de fonctionnement: 2 heures, 5 minutes")
                        << QStringLiteral("Ne pas mettre en marche") << QStringLiteral("Désactivé");
    QTest::newRow("en") << int(English) << QStringLiteral("Working time: 2 hours, 5 minutes")
                        << QStringLiteral("Do not activate") << QStringLiteral("Off");
}

void TestLanguageSwitch::rebuildsProgramTexts()
{
    QFETCH(int, language);
    QFETCH(QString, workTime);
    QFETCH(QString, doNotActivate);
    QFETCH(QString, off);

    AppWindows app;
    MainWindow *window = app.main.get();
    Ui::MainWindow *ui = window->ui.get();
    // Set directly in the data, leaving the label to the switch, which has to build the new
    // caption from this value: 125 minutes are 2 hours (120 minutes) and 5 minutes.
    window->Controls->WorkTimeMinutes = 125;
    QCOMPARE(ui->CBAutoStart->count(), 6);
    // A combo box that is emptied and filled again does not keep its selection by itself. Position
    // 3 differs from both "none" (-1) and the first item (0), so a lost selection is noticed after
    // the switch.
    ui->CBAutoStart->setCurrentIndex(3);
    ui->TB1->setValue(10);
    const QStringList currents = { ui->Lvalue1->text(), ui->Lvalue2->text(), ui->Lvalue3->text() };
    QCOMPARE(currents[0], QStringLiteral("5A"));
    // The placeholder makes sure that a label the switch forgets fails its comparison. Otherwise
    // the current texts, which are the same in every language, would pass without having been
    // rebuilt.
    for (QLabel *label : { ui->Lvalue1, ui->Lvalue2, ui->Lvalue3, ui->LValueG })
        label->setText(QStringLiteral("stale"));

    chooseItem(ui->CBLang, language);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(plain(ui->LWorkTime->text()), workTime);
    // The list in the new language, the selected position kept.
    QCOMPARE(ui->CBAutoStart->count(), 6);
    QCOMPARE(ui->CBAutoStart->itemText(0), doNotActivate);
    QCOMPARE(ui->CBAutoStart->currentIndex(), 3);
    // The message table already holds the new language here, so this compares the item with its
    // current translation and also checks that the list kept its order.
    QCOMPARE(ui->CBAutoStart->itemText(3), Messages::text(Msg::ThreeFlashes));
    // The threshold text, with room for the whole word.
    QCOMPARE(plain(ui->LValueG->text()), off);
    // The minimum width is what stops the layout from squeezing the label, and it has to follow
    // the language: "Ausgeschaltet" needs far more room than "Off".
    QVERIFY(ui->LValueG->minimumWidth() >= ui->LValueG->sizeHint().width());
    // The current texts, from the bars as they stand.
    QCOMPARE(
        QStringList({ ui->Lvalue1->text(), ui->Lvalue2->text(), ui->Lvalue3->text() }), currents);
}

// Choosing the item that is already selected leaves the index of the box as it was, and QComboBox
// then reports no index change. A switch that listened for that change alone would do nothing in
// this test.
void TestLanguageSwitch::sameLanguageAgainAppliesAgain()
{
    AppWindows app;
    MainWindow *window = app.main.get();
    Ui::MainWindow *ui = window->ui.get();
    chooseItem(ui->CBLang, Polish);
    if (QTest::currentTestFailed())
        return;
    const QStringList polish = shownTexts(window);

    // Texts changed behind the switch's back...
    ui->BWrite->setText(QStringLiteral("changed"));
    ui->MIDefaultCurrents->setText(QStringLiteral("changed"));
    ui->CBLang->setItemText(Polish, QStringLiteral("changed"));
    window->setWindowTitle(QStringLiteral("changed"));
    ui->CBAutoStart->setItemText(0, QStringLiteral("changed"));
    for (QLabel *label : { ui->LWorkTime, ui->LValueG, ui->Lvalue1 })
        label->setText(QStringLiteral("changed"));
    // Shows that the snapshot does notice the changed texts; otherwise the equality at the end
    // could hold without anything being restored.
    QVERIFY(shownTexts(window) != polish);

    // ...are all back after choosing the selected language once more.
    chooseItem(ui->CBLang, Polish);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(shownTexts(window), polish);
}

void TestLanguageSwitch::languageChangeEventKeepsTranslation()
{
    AppWindows app;
    MainWindow *window = app.main.get();
    chooseItem(window->ui->CBLang, German);
    if (QTest::currentTestFailed())
        return;
    // Qt's German texts are installed; that announces a language change to
    // every window, which must not put the design texts back.
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Abbrechen"));
    // Delivers announcements still waiting in the event queue, so that the snapshot is taken after
    // them. The event sent below is handled before sendEvent() returns.
    QCoreApplication::processEvents();
    const QStringList german = shownTexts(window);
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(window, &change);
    // Compared with a fixed text because the snapshot may be too late: had the first announcement
    // already brought the design texts back, both snapshots would be equally wrong and still
    // match.
    QCOMPARE(plain(window->ui->BWrite->text()), QStringLiteral("Schreib auf"));
    QCOMPARE(shownTexts(window), german);
}

void TestLanguageSwitch::emptyLangFolderChangesNoText()
{
    // Declared before the windows and therefore destroyed after them, so the directory outlasts
    // everything that may look into it.
    TemporaryWorkingDirectory scratch;
    QVERIFY(scratch.isValid());
    // The folder counts even when empty: with it the built-in Polish catalog is not used and the
    // button stays "Save", while without it the same choice gives "Zapisz".
    QVERIFY(QDir().mkdir(QStringLiteral("lang")));

    AppWindows app;
    MainWindow *window = app.main.get();
    Ui::MainWindow *ui = window->ui.get();
    const QStringList design = shownTexts(window);
    // Program-made texts that the switch is to rebuild.
    window->setWindowTitle(
        QStringLiteral("Quellin Configurator LX-710 v1.1 - Connected to the controller V1.1"));
    // Emptied rather than altered, so the rebuild has to supply every item again.
    ui->CBAutoStart->clear();
    ui->LValueG->setText(QStringLiteral("stale"));
    ui->Lvalue1->setText(QStringLiteral("stale"));

    chooseItem(ui->CBLang, Polish);
    if (QTest::currentTestFailed())
        return;
    // No catalog file: nothing translated...
    QCOMPARE(plain(ui->BWrite->text()), QStringLiteral("Save"));
    QCOMPARE(Messages::text(Msg::WriteOk), QStringLiteral("Write OK"));
    QCOMPARE(itemTexts(ui->CBLang), englishNames);
    // ...but the title, lists and labels are rebuilt, in English.
    QCOMPARE(window->windowTitle(), QStringLiteral("Quellin Configurator LX-710 v1.1"));
    QCOMPARE(plain(ui->LWorkTime->text()), QStringLiteral("Working time: 0 hours, 0 minutes"));
    // The expected snapshot is the design one with two permitted differences: the selected item
    // goes from -1 to 2, and the working time gets its built caption. The replacements rely on the
    // "name.property=value" form of the entries; if that form changes, they match nothing and the
    // comparison fails.
    QStringList expected = design;
    expected.replaceInStrings(QStringLiteral("CBLang.index=-1"), QStringLiteral("CBLang.index=2"));
    expected.replaceInStrings(QRegularExpression(QStringLiteral("^LWorkTime.text=.*")),
        QStringLiteral("LWorkTime.text=Working time: 0 hours, 0 minutes"));
    QCOMPARE(shownTexts(window), expected);
}

// A catalog file is accepted in two places, in a folder named after the language or with the
// language code in the file name. Each row writes only one of them, so neither can stand in for
// the other.
void TestLanguageSwitch::langFolderCatalogIsUsed_data()
{
    QTest::addColumn<QString>("pattern"); // %1: the program's name
    QTest::newRow("lang/pl/<program>.po") << QStringLiteral("lang/pl/%1.po");
    QTest::newRow("lang/<program>.pl.po") << QStringLiteral("lang/%1.pl.po");
}

void TestLanguageSwitch::langFolderCatalogIsUsed()
{
    QFETCH(QString, pattern);
    TemporaryWorkingDirectory scratch;
    QVERIFY(scratch.isValid());
    // completeBaseName() removes the last suffix only: "a.b.exe" gives "a.b", where baseName()
    // would give "a".
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    // The entries cover a button, a menu action and two messages, one of them shown in a list and
    // one as a language name. The added "z pliku" tells them from the built-in texts, such as
    // plain "Zapisz" for the button.
    QVERIFY(writeFile(pattern.arg(program),
        poHeader
            + "#: tfmain.bwrite.caption\nmsgid \"Save\"\nmsgstr \"Zapisz z pliku\"\n\n"
              "#: tfmain.midefaultcurrents.caption\nmsgid \"Restore default currents\"\n"
              "msgstr \"Prądy z pliku\"\n\n"
              "#: umain.rsautostartdisabled\nmsgid \"Do not activate\"\n"
              "msgstr \"Nie uruchamiaj z pliku\"\n\n"
              "#: umain.rslangpolish\nmsgid \"Polish\"\nmsgstr \"Polski z pliku\"\n"));

    AppWindows app;
    Ui::MainWindow *ui = app.main->ui.get();
    chooseItem(ui->CBLang, Polish);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(plain(ui->BWrite->text()), QStringLiteral("Zapisz z pliku"));
    QCOMPARE(plain(ui->MIDefaultCurrents->text()), QStringLiteral("Prądy z pliku"));
    QCOMPARE(ui->CBLang->itemText(Polish), QStringLiteral("Polski z pliku"));
    QCOMPARE(ui->CBAutoStart->itemText(0), QStringLiteral("Nie uruchamiaj z pliku"));
    // The file has nothing else; the built-in Polish catalog plays no part.
    QCOMPARE(plain(ui->BRead->text()), QStringLiteral("Read the settings"));
    QCOMPARE(plain(ui->LValueG->text()), QStringLiteral("Off"));
    QCOMPARE(plain(ui->LWorkTime->text()), QStringLiteral("Working time: 0 hours, 0 minutes"));
}

void TestLanguageSwitch::malformedLangCatalogChangesNothing()
{
    TemporaryWorkingDirectory scratch;
    QVERIFY(scratch.isValid());
    AppWindows app;
    MainWindow *window = app.main.get();
    Ui::MainWindow *ui = window->ui.get();
    // German from the built-in catalogs first, while there is no folder.
    chooseItem(ui->CBLang, German);
    if (QTest::currentTestFailed())
        return;
    const QStringList german = shownTexts(window);

    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    // The folder appears only now, with the window already open, and still governs the next
    // choice. The header is well formed; the error comes in the entry, whose msgstr breaks off at
    // the line end without its closing quote.
    QVERIFY(writeFile(QStringLiteral("lang/%1.pl.po").arg(program),
        poHeader + "#: tfmain.bwrite.caption\nmsgid \"Save\"\nmsgstr \"Zapisz\n\"broken"));
    // Closes any dialog that comes up, since a modal one would wait for a user and hang the run.
    // The count below must stay 0: the bad file is passed over without a message.
    ModalWatcher anyBox([](QWidget *modal) { modal->close(); });
    chooseItem(ui->CBLang, Polish);
    if (QTest::currentTestFailed())
        return;

    QCOMPARE(anyBox.seen, 0);
    QCOMPARE(plain(ui->BWrite->text()), QStringLiteral("Schreib auf"));
    QCOMPARE(Messages::text(Msg::AutoStartDisabled), QStringLiteral("Lass nicht an"));
    QStringList after = shownTexts(window);
    // The box does stay on Polish, because the user's choice is not undone. That index, 2 instead
    // of 4, is the one difference allowed; with it put back, the snapshot must equal the German
    // one, so nothing was applied in part.
    after.replaceInStrings(QStringLiteral("CBLang.index=2"), QStringLiteral("CBLang.index=4"));
    QCOMPARE(after, german);
}

void TestLanguageSwitch::layoutFitsEveryLanguage_data()
{
    QTest::addColumn<int>("language");
    QTest::newRow("en") << int(English);
    QTest::newRow("fr") << int(French);
    QTest::newRow("pl") << int(Polish);
    QTest::newRow("es") << int(Spanish);
    QTest::newRow("de") << int(German);
}

void TestLanguageSwitch::layoutFitsEveryLanguage()
{
    QFETCH(int, language);
    AppWindows app;
    MainWindow *window = app.main.get();
    Ui::MainWindow *ui = window->ui.get();
    // Shown before the switch, so the test covers a window that is already laid out and has to
    // grow with the new texts.
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    ui->RBAccelCustom->setChecked(true); // shows the custom panel
    ui->DR1000->setChecked(true); // the high-pass buttons get captions
    ui->CBTailLight2->setChecked(true); // the longest activation choice
    window->Controls->WorkTimeMinutes = 600000; // 10000 hours

    chooseItem(ui->CBLang, language);
    if (QTest::currentTestFailed())
        return;
    for (int round = 0; round < 5; ++round) // nested layouts settle one level per round
        QCoreApplication::sendPostedEvents();

    // The settings follow their contents (and scroll where the screen has
    // no room for them).
    QVERIFY(ui->SettingsArea->width() >= ui->SettingsArea->sizeHint().width());
    QVERIFY(ui->SettingsArea->height() >= ui->SettingsArea->sizeHint().height());
    QList<QWidget *> controls;
    // Left out are separate windows, unnamed children, Qt's internal "qt_" helpers and whatever is
    // hidden inside the window. Hidden controls may keep old geometry, which would give false
    // overlaps.
    for (QWidget *child : window->findChildren<QWidget *>()) {
        if (!child->isWindow() && !child->objectName().isEmpty()
            && !child->objectName().startsWith(QLatin1String("qt_")) && child->isVisibleTo(window))
            controls << child;
    }
    for (QWidget *control : controls) {
        const QByteArray name = control->objectName().toLatin1();
        if (control != ui->SettingsArea) // it scrolls inside its viewport
            QVERIFY2(control->parentWidget()->rect().contains(control->geometry()), name);
        auto *label = qobject_cast<QLabel *>(control);
        auto *box = qobject_cast<QComboBox *>(control);
        // The height a wrapped label needs depends on the width it was given, so it is measured at
        // its actual width; the size hint assumes a width of its own.
        if (label && label->wordWrap()) {
            QVERIFY2(label->height() >= label->heightForWidth(label->width()), name);
        } else if (label || box || qobject_cast<QAbstractButton *>(control)) {
            QVERIFY2(control->width() >= control->sizeHint().width(), name);
            QVERIFY2(control->height() >= control->sizeHint().height(), name);
        } else {
            // Bars, panels and group boxes may be smaller than they would like and need only their
            // minimum. A widget without such a minimum reports -1 and passes.
            QVERIFY2(control->width() >= control->minimumSizeHint().width(), name);
            QVERIFY2(control->height() >= control->minimumSizeHint().height(), name);
        }
        if (auto *group = qobject_cast<QGroupBox *>(control)) {
            // The title is drawn in full above the contents.
            const int titleWidth = group->fontMetrics().horizontalAdvance(group->title());
            QVERIFY2(group->width() >= titleWidth, name);
        }
        for (QWidget *other : controls) {
            // Only siblings share a coordinate system, and a child lies within its parent anyway.
            // Controls that merely touch pass: one at x 0 with width 10 covers 0 to 9, and its
            // neighbour may start at 10.
            if (other != control && other->parentWidget() == control->parentWidget())
                QVERIFY2(!control->geometry().intersects(other->geometry()),
                    name + " overlaps " + other->objectName().toLatin1());
        }
    }
}

// Creates the application object before the tests run, which widgets need. The class is declared
// in a .cpp file, so its moc output has to be included below.
QTEST_MAIN(TestLanguageSwitch)
#include "tst_switch.moc"
