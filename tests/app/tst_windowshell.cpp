// The window's shell as a keyboard user meets it: the menus with their
// actions and shortcuts, which reach what they name; mnemonics on every
// button, group and menu in every language, no key twice in the window or a
// menu; Tab in reading order, into a radio group at its checked button;
// the status line's confirmations, its cut at the end (never inside a
// port's name) and its tool tip; and Quit, which closes the window.
#include "AppWindows.h"
#include "FeatureTexts.h"
#include "Messages.h"
#include "Mnemonics.h"
#include "SettingsFileActions.h"
#include "SettingsForm.h"
#include "SettingsMap.h"
#include "StatusLine.h"
#include "WindowMenus.h"
#include "ui_main.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QUrl>

namespace
{

// Settings that every check before saving accepts.
void putSettings(MainWindow *window)
{
    // Pairs of offset and value. Only offsets that the settings table also knows reach the form,
    // because the loop below goes by the table.
    SettingsImage image;
    image.layout = 2;
    image.fields = { { 3, 1 }, { 4, 20 }, { 5, 16 }, { 6, 2 }, { 7, 0 }, { 8, 125 }, { 22, 61 },
        { 35, 2 }, { 36, 10 }, { 37, 0 }, { 38, 0 } };
    // Decoded in the table's order, whatever the order of the pairs above. A field the image lacks
    // is skipped, so the form keeps what it shows for it.
    for (const SettingsMap::SettingsField &field : SettingsMap::SettingsTable)
        if (image.has(field.offset))
            window->Form->Decode(field.offset, image.value(field.offset));
}

// setCurrentIndex() alone does not send activated(), which Qt keeps for a choice made by the user,
// so the signal is emitted by hand to stand for that choice.
void chooseLanguage(MainWindow *window, int index)
{
    window->ui->CBLang->setCurrentIndex(index);
    emit window->ui->CBLang->activated(index);
}

} // namespace

class TestWindowShell : public QObject
{
    Q_OBJECT
private slots:
    // Each test starts in English, as the program does in the C locale.
    void cleanup()
    {
        // Qt Test calls cleanup() after each test function and after each data row, also when one
        // fails, so a language chosen in one does not leak into the next.
        FeatureTexts::setLanguage(QStringLiteral("en"));
        Messages::resetAll();
    }
    void menus();
    void shortcutsReachTheirActions();
    void about();
    void assignMnemonics_data();
    void assignMnemonics();
    void mnemonicsInEveryLanguage_data();
    void mnemonicsInEveryLanguage();
    void textsFollowTheLanguage();
    void tabFollowsTheReadingOrder();
    void statusLineCutsAtTheEnd_data();
    void statusLineCutsAtTheEnd();
    void filesAreConfirmed();
    void quitCloses();
};

void TestWindowShell::menus()
{
    AppWindows app;
    const WindowMenus *menus = app.main->Menus;
    // Gives each item as "name=shortcut" in menu order, separators left out. An item without a
    // shortcut ends in a bare "=", so a key added by mistake fails the comparison as well.
    const auto itemsOf = [](QMenu *menu) {
        QStringList names;
        for (QAction *action : menu->actions())
            if (!action->isSeparator())
                names << action->objectName() + QLatin1Char('=') + action->shortcut().toString();
        return names;
    };
    QCOMPARE(menus->menuBar->actions().size(), 3);
    QCOMPARE(Mnemonics::strip(menus->menu("MFile")->title()), QStringLiteral("File"));
    QCOMPARE(Mnemonics::strip(menus->menu("MController")->title()), QStringLiteral("Controller"));
    QCOMPARE(Mnemonics::strip(menus->menu("MHelp")->title()), QStringLiteral("Help"));
    // The standard keys of the platform (offscreen: the generic ones).
    const QString open = QStringLiteral("Ctrl+O");
    const QString saveAs = QStringLiteral("Ctrl+Shift+S");
    const QString quit = QStringLiteral("Ctrl+Q");
    const QString help = QStringLiteral("F1");
    QCOMPARE(itemsOf(menus->menu("MFile")),
        QStringList({ "MIOpenFile=" + open, "MISaveFile=" + saveAs,
            "MISaveProfile=", "MIBackups=", "MIQuit=" + quit }));
    // Undo and redo of the edits after the controller's own actions.
    QCOMPARE(itemsOf(menus->menu("MController")),
        QStringList({ "MIRead=F5", "MIWrite=Ctrl+S", "ActionUndoLastSave=", "ActionUndo=Ctrl+Z",
            "ActionRedo=Ctrl+Y" }));
    // "Save a support report…" has its place between the manual and About,
    // with a key of its own.
    QCOMPARE(itemsOf(menus->menu("MHelp")),
        QStringList({ "MIManual=" + help, "MISupportReport=", "MIAbout=" }));
    QVERIFY(!Mnemonics::marked(app.main->supportReportAction()->text()).isNull());
    QCOMPARE(menus->menuBar->actions().size(), 3);
    // The controller's items carry the buttons' own captions.
    QCOMPARE(Mnemonics::strip(menus->actions.read->text()),
        Mnemonics::strip(app.main->ui->BRead->text()));
    // Compared without their marks: a menu item's key has to be unique only in its menu, the
    // button's in the whole window, so the marked letters may differ.
    QCOMPARE(Mnemonics::strip(menus->actions.write->text()),
        Mnemonics::strip(app.main->ui->BWrite->text()));
}

void TestWindowShell::shortcutsReachTheirActions()
{
    QTemporaryDir scratch;
    AppWindows app;
    MainWindow *window = app.main.get();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // The form needs acceptable settings first, or a check could stop the save before the chooser
    // below is asked.
    putSettings(window);
    int opened = 0;
    QStringList saved;
    // Both choosers are replaced so that no file dialog opens and waits for a user. The empty path
    // is what Qt's own file dialogs return when cancelled; only the number of requests matters
    // here.
    window->FileActions->chooseOpenPath = [&] {
        ++opened;
        return QString();
    };
    window->FileActions->chooseSavePath = [&](const QString &) {
        saved << QStringLiteral("asked");
        return QString();
    };
    QTest::keySequence(window, QKeySequence::Open);
    QCOMPARE(opened, 1);
    QTest::keySequence(window, QKeySequence(QStringLiteral("Ctrl+Shift+S")));
    QCOMPARE(saved.size(), 1);
    // "Save a profile…" and "Backups…" from the menu: a profile, and the
    // backups as files without a controller.
    window->Menus->actions.saveProfile->trigger();
    // The counts run on from the shortcuts above: the second save request makes 2 of 1, and the
    // backups below do the same for `opened`.
    QCOMPARE(saved.size(), 2);
    window->Menus->actions.backups->trigger();
    QCOMPARE(opened, 2);
    // Without a controller, F5 and Ctrl+S do nothing but say why.
    auto *line = window->findChild<StatusLine *>(QStringLiteral("LStatus"));
    QTest::keyClick(window, Qt::Key_F5);
    QCOMPARE(line->fullText(), QStringLiteral("No controller connected"));
    QTest::keyClick(window, Qt::Key_S, Qt::ControlModifier);
    // After Ctrl+S it is the absence of effects that counts: no exchange has begun and no error
    // window has come up.
    QVERIFY(!window->ExchangeRunning());
    QVERIFY(!theMessageWindow->isVisible());
    // The manual.
    QTest::keySequence(window, QKeySequence::HelpContents);
    // Looked up by object name among the window's children, so a shortcut that did not reach its
    // action shows here as a null pointer.
    auto *manual = window->findChild<QDialog *>(QStringLiteral("ManualWindow"));
    QVERIFY(manual);
    QTRY_VERIFY(manual->isVisible());
    QVERIFY(manual->findChild<QWidget *>(QStringLiteral("ManualText")));
    manual->close();
}

void TestWindowShell::about()
{
    AppWindows app;
    MainWindow *window = app.main.get();
    window->show();
    QUrl shown;
    // Replaced so that the button below hands its address to the test and starts no file manager
    // on the desktop.
    window->Menus->openUrl = [&](const QUrl &url) { shown = url; };
    window->Menus->actions.about->trigger();
    auto *box = window->findChild<QDialog *>(QStringLiteral("AboutBox"));
    QVERIFY(box);
    QTRY_VERIFY(box->isVisible());
    const QString text = box->findChild<QLabel *>(QStringLiteral("AboutText"))->text();
    QVERIFY2(text.contains(QStringLiteral("Version " QUELLIN_PROJECT_VERSION)), qPrintable(text));
    QVERIFY(text.contains(QLatin1String(qVersion())));
    QVERIFY(text.contains(QStringLiteral("Licence: ")));
    // The box shows the folder with the platform's separators, while the address compared below is
    // built from the path as the menus hold it.
    QVERIFY(text.contains(QDir::toNativeSeparators(window->Menus->dataFolder)));
    QTest::mouseClick(
        box->findChild<QPushButton *>(QStringLiteral("BOpenDataFolder")), Qt::LeftButton);
    QCOMPARE(shown, QUrl::fromLocalFile(window->Menus->dataFolder));
    QVERIFY(box->isVisible()); // the folder opens beside it
    box->close();
}

// Each row gives the captions, for each caption whether the mark it already carries is preferred,
// and the captions as they should come out. All captions of a row share one set of keys.
void TestWindowShell::assignMnemonics_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QList<bool>>("keep");
    QTest::addColumn<QStringList>("expected");
    // "Save" takes S. "Search" finds S taken and goes on to E. "Set" finds both taken and is left
    // with T.
    QTest::newRow("first letters, then any")
        << QStringList { "Save", "Search", "Set" } << QList<bool> { false, false, false }
        << QStringList { "&Save", "S&earch", "Se&t" };
    QTest::newRow("a preferred mark where free")
        << QStringList { "&File", "Fi&x", "E&dit" } << QList<bool> { true, true, false }
        << QStringList { "&File", "Fi&x", "&Edit" };
    // Both want O. The earlier caption keeps it, and "Off" moves to its next free letter, F.
    QTest::newRow("a taken mark moves")
        << QStringList { "&Open", "&Off" } << QList<bool> { true, true }
        << QStringList { "&Open", "O&ff" };
    // Three captions share two letters, so one has to go without. It is the last one, and its text
    // comes back unchanged.
    QTest::newRow("no free letter: no mark")
        << QStringList { "ab", "ba", "ab" } << QList<bool> { false, false, false }
        << QStringList { "&ab", "&ba", "ab" };
    // Taking the first free letter in turn would give A to "ab" and leave "a" with nothing. The
    // earlier caption has to give way to B so that both get a key.
    QTest::newRow("an earlier text moves for a later one")
        << QStringList { "ab", "a" } << QList<bool> { false, false } << QStringList { "a&b", "&a" };
    // The two umlauts are no candidates and the doubled ampersand is text, not a mark, which
    // leaves the digit 1.
    QTest::newRow("only A-Z and 0-9; a literal & stays")
        << QStringList { "Äö && 1" } << QList<bool> { false } << QStringList { "Äö && &1" };
}

void TestWindowShell::assignMnemonics()
{
    QFETCH(QStringList, texts);
    QFETCH(QList<bool>, keep);
    QFETCH(QStringList, expected);
    QList<Mnemonics::Item> items;
    // The two lists run in parallel: a row needs one `keep` entry for each text, as the same index
    // reads both.
    for (int i = 0; i < texts.size(); ++i)
        items.append({ texts[i], keep[i] });
    QCOMPARE(Mnemonics::assign(items), expected);
}

void TestWindowShell::mnemonicsInEveryLanguage_data()
{
    QTest::addColumn<int>("language");
    // The rows are the indices of the language box, 0 to 4. A language added to the box is tested
    // only once this bound is raised.
    for (int i = 0; i < 5; ++i)
        QTest::newRow(QByteArray::number(i).constData()) << i;
}

void TestWindowShell::mnemonicsInEveryLanguage()
{
    QFETCH(int, language);
    AppWindows app;
    MainWindow *window = app.main.get();
    chooseLanguage(window, language);
    // One table for menu titles, buttons, group boxes and labels together, since they all answer
    // to Alt and a key in the same window. It holds each key's owner so that a clash can name both
    // sides.
    QHash<QChar, QString> keys;
    int marked = 0;
    // QVERIFY2 returns from this function only. After a failed check the test counts as failed,
    // but the loops go on to the next caption, and the failing one is neither entered nor counted.
    const auto take = [&](const QString &text, const QString &owner) {
        const QChar key = Mnemonics::marked(text);
        QVERIFY2(!key.isNull(), qPrintable(owner + QStringLiteral(": ") + text));
        QVERIFY2(!keys.contains(key),
            qPrintable(QStringLiteral("%1 and %2 share %3").arg(keys.value(key), owner, key)));
        keys.insert(key, owner);
        ++marked;
    };
    for (QAction *menu : window->Menus->menuBar->actions())
        take(menu->text(), menu->menu()->objectName());
    // Left out are buttons of child dialogs, which have their own set of keys, hidden ones, radio
    // buttons, which are reached through their group's key, and the unnamed or "qt_" buttons that
    // Qt creates inside its own widgets.
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
        if (button->window() != window || button->isHidden() || qobject_cast<QRadioButton *>(button)
            || button->objectName().isEmpty()
            || button->objectName().startsWith(QLatin1String("qt_")))
            continue;
        take(button->text(), button->objectName());
    }
    for (QGroupBox *group : window->findChildren<QGroupBox *>())
        take(group->title(), group->objectName());
    // A label's mnemonic works only through its buddy, the control it passes the focus to, so a
    // label without one needs no key.
    for (QLabel *label : window->findChildren<QLabel *>())
        if (label->buddy())
            take(label->text(), label->objectName());
    // Guards the loops themselves: if the lookups found few or no controls, the checks above would
    // pass without having tested much.
    QVERIFY(marked >= 20);
    // Each menu's items: a key each, none twice in the menu.
    for (QAction *menu : window->Menus->menuBar->actions()) {
        // A fresh set for each menu: an item's key counts only while its menu is open, so it may
        // recur in another menu or in the window.
        QSet<QChar> inMenu;
        for (QAction *item : menu->menu()->actions()) {
            if (item->isSeparator())
                continue;
            const QChar key = Mnemonics::marked(item->text());
            QVERIFY2(!key.isNull() && !inMenu.contains(key), qPrintable(item->text()));
            inMenu.insert(key);
        }
    }
}

// The wait and message windows, the menus and the settings' tool tips in
// the language chosen; a tool tip says what a setting does, with its unit.
void TestWindowShell::textsFollowTheLanguage()
{
    AppWindows app;
    MainWindow *window = app.main.get();
    Ui::MainWindow *ui = window->ui.get();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QVERIFY(ui->GBAutoOff->toolTip().contains(QStringLiteral("in volts")));
    QVERIFY(ui->TB1->toolTip().contains(QStringLiteral("in amperes")));
    QVERIFY(ui->GBFreq1Prog->toolTip().contains(QStringLiteral("flashes per minute")));
    // The casts give the braced list one element type, which the loop needs in order to deduce it
    // from widgets of different classes.
    for (QWidget *setting :
        { static_cast<QWidget *>(ui->GBAccel), static_cast<QWidget *>(ui->GBSens),
            static_cast<QWidget *>(ui->GBDataRate), static_cast<QWidget *>(ui->CBHPF),
            static_cast<QWidget *>(ui->GBHPF), static_cast<QWidget *>(ui->CBDisableSOS),
            static_cast<QWidget *>(ui->CBTailLight1), static_cast<QWidget *>(ui->CBTailLight2),
            static_cast<QWidget *>(ui->CBAutoStart), static_cast<QWidget *>(ui->TB2),
            static_cast<QWidget *>(ui->TB3), static_cast<QWidget *>(ui->EValue) })
        QVERIFY2(setting->toolTip().endsWith(QLatin1Char('.')), qPrintable(setting->objectName()));

    // Index 4 is German, as the texts expected below show.
    chooseLanguage(window, 4);
    QVERIFY(ui->GBAutoOff->toolTip().contains(QStringLiteral("in Volt")));
    QCOMPARE(Mnemonics::strip(window->Menus->menu("MFile")->title()), QStringLiteral("Datei"));
    QCOMPARE(Mnemonics::strip(window->Menus->actions.quit->text()), QStringLiteral("Beenden"));
    theWaitWindow->show();
    QCOMPARE(theWaitWindow->LMessage->text(), QStringLiteral("Bitte warten..."));
    QCOMPARE(theWaitWindow->windowTitle(), Messages::text(Msg::AppName));
    // The comparison above would also hold if the name had stayed English in both places. This one
    // makes sure that it is really translated.
    QVERIFY(theWaitWindow->windowTitle() != QStringLiteral("Quellin Configurator"));
    theWaitWindow->hide();
    QString ok;
    QString title;
    // Set up before the error window opens. It notes the texts while the window is still up, then
    // closes it, as no user is there to do so.
    ModalWatcher watcher([&](QWidget *modal) {
        ok = theMessageWindow->BOk->text();
        title = modal->windowTitle();
        modal->close();
    });
    window->ShowError(QStringLiteral("Test"));
    QTRY_COMPARE(watcher.seen, 1);
    QCOMPARE(ok, QStringLiteral("OK"));
    QCOMPARE(title, Messages::text(Msg::AppName));
}

void TestWindowShell::tabFollowsTheReadingOrder()
{
    AppWindows app;
    MainWindow *window = app.main.get();
    Ui::MainWindow *ui = window->ui.get();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // QApplication::focusWidget() is null while no window of the program is active, and the loop
    // below uses its result unchecked.
    QApplication::setActiveWindow(window);
    // One button is checked in each of these groups, so that the order below can name the button
    // at which Tab must enter.
    ui->RB110->setChecked(true);
    ui->RB50min->setChecked(true);
    ui->RBMidSens->setChecked(true);
    // From the last button on, round the window once.
    window->FileActions->BBackups->setFocus(Qt::TabFocusReason);
    QStringList order;
    // The round should end at "BBackups" after 15 steps. The bound of 20 ends it if the focus
    // circles without getting there, and the comparison below then shows the path it took.
    for (int i = 0; i < 20; ++i) {
        // The key goes to whichever widget has the focus now, so it is asked for anew on each
        // step.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        const QString name = QApplication::focusWidget()->objectName();
        order << name;
        if (name == QLatin1String("BBackups"))
            break;
    }
    // Without a controller "Read the settings" and "Save" take no focus.
    QCOMPARE(order,
        QStringList({ "RB110", "EValue", "RB50min", "CBDisableSOS", "CBTailLight1", "CBTailLight2",
            "CBAutoStart", "CBLang", "RBMidSens", "TB1", "TB2", "TB3", "BOpenFile", "BSaveFile",
            "BBackups" }));
    // Backwards the same way, out of a group from its checked button.
    ui->CBDisableSOS->setFocus(Qt::TabFocusReason);
    // From "Disable SOS" back over the checked 50 min button and the edit field to the checked
    // button of the first group: one step for each group, not one for each radio button.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), ui->RB50min);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), ui->EValue);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), ui->RB110);
    // A group's mnemonic focuses its checked button too.
    QTest::keyClick(window, Mnemonics::marked(ui->GBAccel->title()).toLatin1(), Qt::AltModifier);
    // The focus stood on RB110, in another group, so it has really moved here.
    QCOMPARE(QApplication::focusWidget(), ui->RBMidSens);
    // Every control has a name for a screen reader.
    for (QWidget *control : { static_cast<QWidget *>(ui->EValue), static_cast<QWidget *>(ui->TB1),
             static_cast<QWidget *>(ui->TrackBar1), static_cast<QWidget *>(ui->CBAutoStart),
             static_cast<QWidget *>(ui->CBLang) })
        QVERIFY2(!control->accessibleName().isEmpty(), qPrintable(control->objectName()));
    QCOMPARE(ui->TB1->accessibleName(), QStringLiteral("Current adjust: Flash"));
}

void TestWindowShell::statusLineCutsAtTheEnd_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("port");
    QTest::addColumn<int>("room"); // in characters of the text
    // The least that should stay in sight, without the ellipsis. The test allows for a font in
    // which a little more or less fits.
    QTest::addColumn<QString>("expected");
    const QString connected = QStringLiteral("Connected to /dev/ttyUSB0: V1.1, serial number 12");
    // The text has 49 characters, so left(200) gives all of it and the width is exactly that of
    // the whole text.
    QTest::newRow("fits") << connected << "/dev/ttyUSB0" << 200 << connected;
    QTest::newRow("cut after the port")
        << connected << "/dev/ttyUSB0" << 32 << QStringLiteral("Connected to /dev/ttyUSB0: V1");
    // 20 characters end at "/dev/tt", inside the port's name, which runs from position 13 up to
    // 25. The cut therefore moves back to before the name.
    QTest::newRow("cut inside the port: before it")
        << connected << "/dev/ttyUSB0" << 20 << QStringLiteral("Connected to");
}

void TestWindowShell::statusLineCutsAtTheEnd()
{
    QFETCH(QString, text);
    QFETCH(QString, port);
    QFETCH(int, room);
    QFETCH(QString, expected);
    QFont font;
    font.setFamily(QStringLiteral("monospace"));
    font.setStyleHint(QFont::TypeWriter);
    const QFontMetrics metrics(font);
    // The room is measured from the text's own first characters in the font used, not as a number
    // of pixels, so the rows hold for whatever font the system supplies.
    const int width = metrics.horizontalAdvance(text.left(room));
    const QString shown = StatusLine::elide(text, { port }, metrics, width);
    QVERIFY(metrics.horizontalAdvance(shown) <= width);
    // A text that fits must come back as it is, without an ellipsis, so the checks below do not
    // apply to it.
    if (expected == text) {
        QCOMPARE(shown, text);
        return;
    }
    // What stays is the start of the text, whole up to the ellipsis.
    QVERIFY2(shown.endsWith(QChar(0x2026)), qPrintable(shown));
    // Takes off the ellipsis, then the space that a cut between two words leaves before it.
    const QString kept = shown.chopped(1).trimmed();
    QVERIFY2(text.startsWith(kept), qPrintable(shown));
    // Only the length common to both is compared, since the width of the ellipsis decides how many
    // characters stay. If "Connected to /dev/ttyUSB0: V1.1" stays, its first 29 characters are
    // compared.
    QVERIFY2(kept.startsWith(expected.left(qMin(expected.size(), kept.size()))), qPrintable(shown));
    // Never a part of the port's name.
    const int at = int(text.indexOf(port));
    // With the name at position 13 and 12 characters long, the kept text has at most 13 characters
    // or at least 25. "Connected to" has 12 and passes.
    QVERIFY2(kept.size() <= at || kept.size() >= at + port.size(), qPrintable(shown));
}

void TestWindowShell::filesAreConfirmed()
{
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    AppWindows app;
    MainWindow *window = app.main.get();
    window->show();
    putSettings(window);
    auto *line = window->findChild<StatusLine *>(QStringLiteral("LStatus"));
    const QString path = scratch.filePath(QStringLiteral("boat.json"));
    // The save and the first open are given the same path, so the file read back is the one just
    // written.
    window->FileActions->chooseSavePath = [&](const QString &) { return path; };
    window->Menus->actions.saveFile->trigger();
    QCOMPARE(line->fullText(), QStringLiteral("Settings saved to boat.json"));
    QCOMPARE(line->toolTip(), line->fullText());
    window->FileActions->chooseOpenPath = [&] { return path; };
    window->Menus->actions.openFile->trigger();
    QCOMPARE(line->fullText(),
        QStringLiteral("boat.json shown in the window: nothing is sent until you save"));
    // A backup, opened as a file (no controller is connected) is named so.
    const QString backups
        = QFileInfo(window->FileActions->Archive().backupFolder(QStringLiteral("BADCFE012AFF")))
              .absoluteFilePath();
    // No controller has made a backup here, so the folder for this serial number is created by
    // hand, with any parents it lacks.
    QVERIFY(QDir().mkpath(backups));
    const QString backup = backups + QStringLiteral("/7_20270103T101500Z.json");
    // The content is the same as that of boat.json, so nothing in the settings themselves tells
    // the backup apart. QFile::copy() does not overwrite: it fails if a file of that name is
    // already there.
    QVERIFY(QFile::copy(path, backup));
    window->FileActions->chooseOpenPath = [&] { return backup; };
    window->Menus->actions.backups->trigger();
    QCOMPARE(line->fullText(),
        QStringLiteral(
            "Backup 7_20270103T101500Z.json shown in the window: nothing is sent until you save"));
    // A file that cannot be read is an error, not a confirmation.
    window->FileActions->chooseOpenPath
        = [&] { return scratch.filePath(QStringLiteral("none.json")); };
    // The watcher has to be in place before the open is triggered, to close the error window that
    // follows.
    ModalWatcher watcher([](QWidget *modal) { modal->close(); });
    window->Menus->actions.openFile->trigger();
    QTRY_COMPARE(watcher.seen, 1);
    // The line still tells of the backup opened before, so the failed open has not replaced it.
    QVERIFY(line->fullText().startsWith(QStringLiteral("Backup ")));
}

void TestWindowShell::quitCloses()
{
    AppWindows app;
    MainWindow *window = app.main.get();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // Queued with no delay, so Quit is triggered only once exec() below runs the event loop that
    // it has to end.
    QTimer::singleShot(0, window, [window] { window->Menus->actions.quit->trigger(); });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // If Quit does not end the loop, this ends it after 30 seconds with code 3, and the comparison
    // with 0 fails where the test would otherwise hang.
    connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(3); });
    watchdog.start(30000);
    QCOMPARE(QApplication::exec(), 0);
    // Checked once the loop is over: quitting has to stop the session with the controller too, not
    // only hide the window.
    QVERIFY(window->session()->isStopped());
    QVERIFY(!window->isVisible());
}

// The class with Q_OBJECT is defined in this .cpp file, so the code that moc generates for it has
// to be included below, after the class. Without it the test does not link.
QTEST_MAIN(TestWindowShell)
#include "tst_windowshell.moc"
