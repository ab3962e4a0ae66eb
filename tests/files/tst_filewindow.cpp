// The window's settings files, driven through its buttons: what "Save to
// file…" writes opens into a fresh window as the same controls; a bad file
// shows its message and changes no control; saving to a file runs the checks
// of "Save"; the buttons sit beside the controls without moving any and
// follow the language.
#include "AppWindows.h"
#include "FeatureTexts.h"
#include "MessageWindow.h"
#include "Messages.h"
#include "Mnemonics.h"
#include "ProfileDialog.h"
#include "SettingsDocument.h"
#include "SettingsFile.h"
#include "SettingsFileActions.h"
#include "SettingsForm.h"
#include "SettingsMap.h"
#include "SettingsProfile.h"
#include "ui_main.h"

#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QtTest>

namespace
{

// Every setting control's state, by name: what the user sees.
QStringList controlStates(QWidget *window)
{
    QStringList states;
    for (QWidget *child : window->findChildren<QWidget *>()) {
        const QString name = child->objectName();
        // Widgets of child dialogs are also found by the recursive search, so the window() test
        // drops them. Unnamed widgets and Qt's own inner ones, whose names begin with "qt_", have
        // no setting to report.
        if (name.isEmpty() || name.startsWith(QLatin1String("qt_")) || child->window() != window)
            continue;
        // The order of the casts matters little, but a push button that is not checkable matches
        // no branch and leaves no entry: it has no state to compare.
        if (auto *button = qobject_cast<QAbstractButton *>(child); button && button->isCheckable())
            states << name + QLatin1Char('=') + QString::number(button->isChecked());
        else if (auto *slider = qobject_cast<QSlider *>(child))
            states << name + QLatin1Char('=') + QString::number(slider->value());
        else if (auto *edit = qobject_cast<QLineEdit *>(child))
            states << name + QLatin1Char('=') + edit->text();
        else if (auto *list = qobject_cast<QComboBox *>(child))
            states << name + QLatin1Char('=') + QString::number(list->currentIndex())
                    + QLatin1Char('/') + itemsOf(list).join(QLatin1Char('|'));
        else if (auto *label = qobject_cast<QLabel *>(child))
            states << name + QLatin1Char('=') + label->text();
    }
    // Sorted by text, so that two windows compare equal whatever order findChildren() returns
    // their widgets in.
    states.sort();
    return states;
}

// The image "Save" would write from the window's controls.
SettingsImage windowImage(MainWindow *window, int layout)
{
    // A control that Encode() refuses leaves its offset out of the image, so a comparison then
    // fails on a missing field rather than on a made-up 0. The working time, offset 22, is not
    // asked for; callers that expect it add it themselves.
    SettingsImage image;
    image.layout = layout;
    for (int offset : { 3, 4, 5, 6, 7, 8, 35, 36, 37, 38 }) {
        // The offsets are in ascending order, so stopping at 36 leaves layout 1 with 3 to 8 and
        // 35.
        if (layout == 1 && offset >= 36)
            break;
        quint32 value = 0;
        if (window->Form->Encode(offset, &value))
            image.set(offset, value);
    }
    return image;
}

// A settings block that moves every control away from a fresh window's.
SettingsImage distinctImage()
{
    SettingsImage image;
    image.layout = 2;
    // Some values that the tests below rely on: 123 at offset 8 is 12.3 V in tenths, 3 at offset 6
    // checks RB55min, and in 128 + 2 at offset 7 the 128 is the "sos_disabled" bit, which shares
    // its byte with another value.
    image.fields = { { 3, 255 }, { 4, 101 }, { 5, 8 + 4 + 2 }, { 6, 3 }, { 7, 128 + 2 }, { 8, 123 },
        { 22, 61 }, { 35, 2 }, { 36, 62 }, { 37, 75 }, { 38, 55 } };
    return image;
}

void putIntoWindow(MainWindow *window, const SettingsImage &image)
{
    // Goes through the table rather than the image, so fields are decoded in table order and
    // offsets the image lacks leave their controls alone. Offset 22 is included here, which is how
    // a window without a controller gets a working time to save.
    for (const SettingsMap::SettingsField &field : SettingsMap::SettingsTable)
        if (image.has(field.offset))
            window->Form->Decode(field.offset, image.value(field.offset));
}

// Answers the next message of the error window, keeping its text.
// The dialog of `window` with this name once it shows; nullptr if it does not.
template <typename Dialog> Dialog *shownDialog(QWidget *window, const QString &name)
{
    // Searched for again at each poll, because the dialog may not exist yet when the wait begins.
    // One that exists but stays hidden for the 5 seconds counts as not shown and gives nullptr.
    Dialog *dialog = nullptr;
    const auto found = [&] {
        dialog = window->findChild<Dialog *>(name);
        return dialog && dialog->isVisible();
    };
    return QTest::qWaitFor(found, 5000) ? dialog : nullptr;
}

// Has to be in scope before the click that brings up the message, since the message is modal and
// something must answer it. The watcher's callback holds `this`, so the object must stay where it
// was made. Tests wait for watcher.seen to reach 1 before they read the text.
struct ErrorAnswer {
    ErrorAnswer()
        : watcher([this](QWidget *modal) {
            // The text is copied before the click on OK closes the message. A different modal
            // window is closed too, and its name put in the text, so the test fails with that name
            // instead of waiting on a window nobody answers.
            if (modal == theMessageWindow) {
                text = theMessageWindow->LError->text();
                QTest::mouseClick(theMessageWindow->BOk, Qt::LeftButton);
            } else {
                text = QStringLiteral("<another window: %1>").arg(modal->objectName());
                modal->close();
            }
        })
    {
    }
    QString text;
    ModalWatcher watcher;
};

} // namespace

// Qt Test runs the private slots in the order declared. Each test makes its own AppWindows, so
// control states do not carry over from one to the next; only the scratch folder is shared.
class TestFileWindow : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test and each data row. The expected messages are English literals, and
    // buttonsFollowTheLanguage() leaves the language at German, so the language has to be set
    // anew.
    void init() { FeatureTexts::setLanguage(QStringLiteral("en")); }

    void saveAndOpenInAFreshWindow();
    void saveAProfileOfChosenSettings();
    void offlineKeepsSerialAndWorkTime();
    void profileOpensAsAnEdit();
    // The rows come from the _data slot, and badFileChangesNothing() runs once for each of them.
    void badFileChangesNothing_data();
    void badFileChangesNothing();
    void savingRunsTheChecks();
    void cancelledDialogsDoNothing();
    void buttonsFollowTheLanguage();

private:
    // One folder for all tests, removed with the test object. Keep file names distinct between
    // tests: savingRunsTheChecks() requires that "refused.json" does not exist, and would fail if
    // another test wrote it.
    QTemporaryDir scratch;
};

void TestFileWindow::saveAndOpenInAFreshWindow()
{
    QVERIFY(scratch.isValid());
    const QString path = scratch.filePath(QStringLiteral("saved.json"));
    QStringList before;
    SettingsImage saved;
    {
        // The inner scope destroys the first window before the fresh one is made. Only the file,
        // and the copies kept in `before` and `saved` for comparison, outlive it.
        AppWindows app;
        MainWindow *window = app.main.get();
        window->show();
        putIntoWindow(window, distinctImage());
        before = controlStates(window);
        saved = windowImage(window, 2);

        QString suggested;
        // Stands in for the save dialog: it receives the suggested name and returns the chosen
        // path, so no dialog has to be driven.
        window->FileActions->chooseSavePath = [&](const QString &offered) {
            suggested = offered;
            // Cuts off the five characters of ".json", so the path returned ends in "saved".
            // Reading `path` below succeeds only if the suffix was put back.
            return path.chopped(5); // the suffix is added
        };
        ClickControl(window->FileActions->BSaveFile);
        QCOMPARE(QFileInfo(suggested).fileName(),
            QStringLiteral("settings %1.json").arg(QDate::currentDate().toString(Qt::ISODate)));
    }
    const SettingsFile::ReadResult file = SettingsFile::read(path);
    QVERIFY2(file.ok, qPrintable(file.error));
    SettingsImage expected = saved;
    // windowImage() leaves out offset 22, but the file has it: 61 is what putIntoWindow() decoded
    // into the window.
    expected.set(22, 61); // the working time as last read, informative
    QCOMPARE(file.data.image, expected);
    // No controller was connected, so there is no serial number to record.
    QCOMPARE(file.data.serial, QString());
    // The time of saving may be off by up to ten minutes in either direction, which leaves room
    // for a slow run.
    QVERIFY(qAbs(file.data.saved.secsTo(QDateTime::currentDateTimeUtc())) < 600);

    AppWindows fresh;
    MainWindow *window = fresh.main.get();
    window->show();
    // Taken before the file is opened: the fresh window must still show this text afterwards, not
    // the 61 from the file.
    const QString workTime = window->ui->LWorkTime->text();
    window->FileActions->chooseOpenPath = [&] { return path; };
    ClickControl(window->FileActions->BOpenFile);
    QCOMPARE(windowImage(window, 2), saved);
    // The same controls, but the working time: the controller's own count.
    QStringList after = controlStates(window);
    QStringList expectedStates = before;
    // The pattern matches the whole entry, so the label's old text is replaced in full and every
    // other entry stays as it was in the first window.
    expectedStates.replaceInStrings(QRegularExpression(QStringLiteral("^LWorkTime=.*")),
        QStringLiteral("LWorkTime=") + workTime);
    QCOMPARE(after, expectedStates);
}

void TestFileWindow::saveAProfileOfChosenSettings()
{
    QVERIFY(scratch.isValid());
    const QString path = scratch.filePath(QStringLiteral("house.json"));
    AppWindows app;
    MainWindow *window = app.main.get();
    window->show();
    putIntoWindow(window, distinctImage());

    // "Save to file…", the profile chosen as the type in the save dialog.
    ClickControl(window->FileActions->BSaveFile);
    // chooseSavePath is left unset here, so the real file dialog opens and is driven from the
    // test.
    auto *save = shownDialog<QFileDialog>(window, QStringLiteral("SaveFileDialog"));
    QVERIFY(save);
    QCOMPARE(save->nameFilters().size(), 2);
    // The second filter is the profile type. Choosing it is what leads to the ProfileDialog below
    // instead of a whole settings file.
    save->selectNameFilter(save->nameFilters().at(1));
    save->selectFile(path);
    // QFileDialog::accept() is protected, so it is called by name through the meta-object.
    QMetaObject::invokeMethod(save, "accept"); // the dialog's Save button

    // The settings offered in block order, none ticked: OK waits for one.
    auto *picker = shownDialog<ProfileDialog>(window, QStringLiteral("ProfileDialog"));
    QVERIFY(picker);
    QPushButton *ok = picker->buttons()->button(QDialogButtonBox::Ok);
    // A profile without settings makes no sense to write, so OK has to stay disabled until a box
    // is ticked; it is checked again after the two clicks.
    QVERIFY(!ok->isEnabled());
    const QList<QCheckBox *> boxes = picker->findChildren<QCheckBox *>();
    // One box for each key of layout 2, no more and no fewer. A check box added to the dialog for
    // another purpose would break this count.
    QCOMPARE(boxes.size(), SettingsFile::settingKeys(2).size());
    // The box is captioned with the window's own group title, less its mnemonic mark and outer
    // spaces.
    QCOMPARE(picker->box(QStringLiteral("auto_off_voltage"))->text(),
        window->ui->GBAutoOff->title().remove(QLatin1Char('&')).trimmed());
    ClickControl(picker->box(QStringLiteral("sos_disabled")));
    ClickControl(picker->box(QStringLiteral("auto_off_voltage")));
    QVERIFY(ok->isEnabled());
    QTest::mouseClick(ok, Qt::LeftButton);
    // The file is written some time after OK is clicked, so its appearance is polled for.
    QTRY_VERIFY(QFileInfo::exists(path));
    QVERIFY(!theMessageWindow || !theMessageWindow->isVisible());

    // Exactly the two settings, as the window shows them.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    QCOMPARE(root.value("format").toString(), QStringLiteral("quellin-profile"));
    QCOMPARE(root.value("version").toInt(), 1);
    QCOMPARE(root.value("model").toInt(), ControllerModel);
    // Comparing the whole object also proves that no third key was written. The values are in the
    // file's units: the 128 bit of offset 7 becomes true, and 123 tenths become 12.3.
    QCOMPARE(root.value("settings").toObject(),
        QJsonObject({ { "sos_disabled", true }, { "auto_off_voltage", 12.3 } }));

    // quellin-cli's reader takes it, and it sets those two only.
    const SettingsProfile::ReadResult read = SettingsProfile::read(path);
    QVERIFY2(read.ok, qPrintable(read.error));
    QVERIFY(!read.profile.wholeFile);
    QCOMPARE(read.profile.keys, QStringList({ "sos_disabled", "auto_off_voltage" }));
    SettingsImage controller;
    controller.layout = 2;
    // Differs from distinctImage() in every field listed, so a setting that leaked out of the
    // profile would show in the comparison below.
    controller.fields = { { 3, 3 }, { 4, 127 }, { 5, 7 }, { 6, 1 }, { 7, 4 }, { 8, 105 }, { 35, 0 },
        { 36, 50 }, { 37, 60 }, { 38, 35 } };
    QString why;
    const SettingsImage applied = read.profile.applyTo(controller, &why);
    // An empty image means that the profile could not be applied, with the reason in `why`.
    QVERIFY2(!applied.isEmpty(), qPrintable(why));
    SettingsImage expected = controller;
    // Only the "sos_disabled" bit is added: the controller's own 4 in the same byte stays, giving
    // 132. Replacing the whole byte would bring in the window's 128 + 2.
    expected.set(7, 128 + 4);
    expected.set(8, 123);
    QCOMPARE(applied, expected);
}

void TestFileWindow::offlineKeepsSerialAndWorkTime()
{
    // Opened, edited and saved again with no controller: the file keeps the
    // serial number and the working time it came with.
    QVERIFY(scratch.isValid());
    const QString opened = scratch.filePath(QStringLiteral("from-controller.json"));
    const QString saved = scratch.filePath(QStringLiteral("edited.json"));
    SettingsFileData data;
    data.image = distinctImage();
    // 125 instead of the 61 of distinctImage(), so the value checked at the end can only be the
    // one this file brought in.
    data.image.set(22, 125);
    data.serial = QStringLiteral("BADCFE012AFF");
    data.saved = QDateTime::fromString(QStringLiteral("2026-12-16T10:30:00Z"), Qt::ISODate);
    QString error;
    QVERIFY2(SettingsFile::write(opened, data, &error), qPrintable(error));

    AppWindows app;
    MainWindow *window = app.main.get();
    window->show();
    window->FileActions->chooseOpenPath = [&] { return opened; };
    ClickControl(window->FileActions->BOpenFile);
    // The edit: offset 6 goes from 3 to 2, while the serial number and working time must pass
    // through untouched.
    ClickControl(window->ui->RB50min);
    window->FileActions->chooseSavePath = [&](const QString &) { return saved; };
    ClickControl(window->FileActions->BSaveFile);

    const SettingsFile::ReadResult file = SettingsFile::read(saved);
    QVERIFY2(file.ok, qPrintable(file.error));
    QCOMPARE(file.data.serial, QStringLiteral("BADCFE012AFF"));
    QCOMPARE(file.data.image.value(22), 125u);
    QCOMPARE(file.data.image.value(6), 2u);
    // The file holds the edit now: nothing is saved nowhere.
    QVERIFY(!window->Document->hasUnsavedEdits());
}

void TestFileWindow::profileOpensAsAnEdit()
{
    QVERIFY(scratch.isValid());
    const QString path = scratch.filePath(QStringLiteral("profile.json"));
    SettingsImage values = distinctImage();
    values.set(8, 125);
    QString error;
    // `values` holds every setting, but only the two named keys go into the file. The other
    // controls must therefore keep the fresh window's values, not those of distinctImage().
    QVERIFY2(SettingsProfile::chosen(values, { "function1_frequency", "auto_off_voltage" })
                 .write(path, &error),
        qPrintable(error));

    AppWindows app;
    MainWindow *window = app.main.get();
    window->show();
    const SettingsImage before = windowImage(window, 2);
    window->FileActions->chooseOpenPath = [&] { return path; };
    QStringList messages;
    // Collects messages instead of expecting one. Any that came up would be closed and then
    // reported by the comparison with an empty list.
    ModalWatcher watcher([](QWidget *modal) { return modal == theMessageWindow; },
        [&](QWidget *) {
            messages << theMessageWindow->LError->text();
            theMessageWindow->BOk->click();
        });
    ClickControl(window->FileActions->BOpenFile);
    QCOMPARE(messages, QStringList());
    QVERIFY(window->ui->RB55min->isChecked());
    QCOMPARE(window->ui->EValue->text(), QStringLiteral("12.5"));
    SettingsImage expected = before;
    expected.set(6, 3);
    expected.set(8, 125);
    QCOMPARE(windowImage(window, 2), expected);
    // An edit of the settings shown, undone in one step.
    QVERIFY(window->Document->hasUnsavedEdits());
    // One trigger has to take back both the frequency and the voltage, so opening a profile must
    // count as a single undo step.
    window->undoAction()->trigger();
    QCOMPARE(windowImage(window, 2), before);
}

void TestFileWindow::badFileChangesNothing_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");

    // FUZZ_CORPUS is a string literal set by the build, joined to the file name by the compiler.
    QFile example(QStringLiteral(FUZZ_CORPUS "/seed-example.json"));
    QVERIFY(example.open(QIODevice::ReadOnly));
    const QByteArray good = example.readAll();
    // Changes one setting of the valid example, so that setting is the only thing the reader can
    // object to. QJsonObject holds values, not references: the changed "settings" has to be
    // inserted into the root again, or the edit would be lost.
    const auto withSetting = [&](const char *key, const QJsonValue &value) {
        QJsonObject root = QJsonDocument::fromJson(good).object();
        QJsonObject settings = root.value(QStringLiteral("settings")).toObject();
        settings.insert(QLatin1String(key), value);
        root.insert(QStringLiteral("settings"), settings);
        return QJsonDocument(root).toJson();
    };
    QByteArray junk;
    // Fixed bytes, the same in each run: 7, 98, 189 and so on. 189 is 0xBD, a UTF-8 continuation
    // byte with no lead byte before it, so the text is invalid from the third byte.
    for (int i = 0; i < 300; ++i)
        junk += char((i * 91 + 7) & 0xFF);

    QTest::newRow("binary junk") << junk
                                 << QStringLiteral(
                                        "The file is not UTF-8 text: it is not a settings file.");
    // Newlines are valid UTF-8, so it is the size that is refused: 10485760 bytes against a limit
    // of 1048576.
    QTest::newRow("10 MB")
        << QByteArray(10 * 1024 * 1024, '\n')
        << QStringLiteral("The file is larger than 1048576 bytes: it is not a settings file.");
    // Small enough to pass the size limit, so the parser sees it. The bracket at byte 1025 is the
    // first beyond 1024 levels.
    QTest::newRow("deep nesting")
        << QByteArray(100000, '[')
        << QStringLiteral("The file is not JSON text (too deeply nested document at byte 1025).");
    // 63 lies between the neighbouring steps 58 and 64. It has to be refused, not rounded to the
    // nearer one.
    QTest::newRow("threshold between steps")
        << withSetting("accelerometer_threshold", 63)
        << QStringLiteral("\"accelerometer_threshold\": 63 is out of range (one of 0, 5, 11, "
                          "16, 21, 26, 32, 37, 42, 48, 53, 58, 64, 69, 74, 79, 85, 90, 95, "
                          "101, 106, 111, 116, 122, 127).");
    // 6553.5 V is 65535 tenths, the most that two bytes hold. 1e308 is still a finite double, but
    // ten times that is infinity, so the range has to hold before any conversion to an integer.
    QTest::newRow("voltage 1e308")
        << withSetting("auto_off_voltage", 1e308)
        << QStringLiteral("\"auto_off_voltage\": 1e+308 is out of range (0..6553.5 V in "
                          "steps of 0.1).");
    // The text reads as a number, but its JSON type is string, and that alone is enough to refuse
    // it.
    QTest::newRow("string for a number") << withSetting("flash_current",
        QStringLiteral("5.5")) << QStringLiteral("\"flash_current\": \"5.5\" is not a number.");
    // The last setting is bad: nothing before it may have reached the controls.
    QTest::newRow("last current out of range")
        << withSetting("position_lamp_current", 0.75)
        << QStringLiteral("\"position_lamp_current\": 0.75 is out of range "
                          "(0.35..0.7 A in steps of 0.05).");
}

void TestFileWindow::badFileChangesNothing()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    QVERIFY(scratch.isValid());
    const QString path = scratch.filePath(QStringLiteral("bad.json"));
    QFile file(path);
    // Every row writes the same "bad.json", so the previous row's bytes must be cut off.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    // Closed before the window opens it, so that all the bytes have left QFile's buffer.
    file.close();

    AppWindows app;
    MainWindow *window = app.main.get();
    window->show();
    // Moves the controls off their defaults first, so that a failed load which reset them would be
    // noticed as well.
    putIntoWindow(window, distinctImage());
    const QStringList before = controlStates(window);
    window->FileActions->chooseOpenPath = [&] { return path; };
    ErrorAnswer answer;
    ClickControl(window->FileActions->BOpenFile);
    QTRY_COMPARE(answer.watcher.seen, 1);
    QCOMPARE(answer.text, message);
    QCOMPARE(controlStates(window), before);
}

void TestFileWindow::savingRunsTheChecks()
{
    QVERIFY(scratch.isValid());
    AppWindows app;
    MainWindow *window = app.main.get();
    window->show();
    putIntoWindow(window, distinctImage());
    // Counts how often a path was asked for. It has to remain 0 through both refusals: the checks
    // come before the choice of a file.
    int asked = 0;
    window->FileActions->chooseSavePath = [&](const QString &) {
        ++asked;
        return scratch.filePath(QStringLiteral("refused.json"));
    };

    // A voltage the field cannot hold is refused here as by "Save".
    window->ui->EValue->setText(QStringLiteral("7000"));
    {
        // Each refusal has its own ErrorAnswer in its own scope, so the earlier watcher is gone
        // before the next message and each count starts from 0.
        ErrorAnswer answer;
        ClickControl(window->FileActions->BSaveFile);
        QTRY_COMPARE(answer.watcher.seen, 1);
        QCOMPARE(answer.text, SettingsForm::VoltageRangeMessage(QLocale::system()));
    }
    // So is a radio group without a choice.
    window->ui->EValue->setText(QStringLiteral("12"));
    UncheckAll(window->ui->GBFreq1Prog);
    {
        ErrorAnswer answer;
        ClickControl(window->FileActions->BSaveFile);
        QTRY_COMPARE(answer.watcher.seen, 1);
        QCOMPARE(answer.text, Messages::text(Msg::Chose1OfFreq1Program));
    }
    QCOMPARE(asked, 0);
    QVERIFY(!QFileInfo::exists(scratch.filePath(QStringLiteral("refused.json"))));

    // A folder that cannot be written says so.
    window->ui->RB50min->setChecked(true);
    // The folder "none" is not created anywhere in these tests, so the write fails.
    window->FileActions->chooseSavePath
        = [&](const QString &) { return scratch.filePath(QStringLiteral("none/x.json")); };
    ErrorAnswer answer;
    ClickControl(window->FileActions->BSaveFile);
    QTRY_COMPARE(answer.watcher.seen, 1);
    // Only the start is compared, as the rest of the message depends on the scratch path and the
    // system.
    QVERIFY2(
        answer.text.startsWith(QStringLiteral("Cannot write the file ")), qPrintable(answer.text));
}

void TestFileWindow::cancelledDialogsDoNothing()
{
    AppWindows app;
    MainWindow *window = app.main.get();
    window->show();
    putIntoWindow(window, distinctImage());
    const QStringList before = controlStates(window);
    // An empty path is how both hooks report that the user cancelled.
    window->FileActions->chooseOpenPath = [] { return QString(); };
    window->FileActions->chooseSavePath = [](const QString &) { return QString(); };
    ClickControl(window->FileActions->BOpenFile);
    ClickControl(window->FileActions->BSaveFile);
    // Without a controller, the backups are files to choose.
    ClickControl(window->FileActions->BBackups);
    // Lets events already queued run, so that a message about to appear would be visible to the
    // next check.
    QCoreApplication::processEvents();
    QVERIFY(!theMessageWindow->isVisible());
    QCOMPARE(controlStates(window), before);
}

void TestFileWindow::buttonsFollowTheLanguage()
{
    AppWindows app;
    MainWindow *window = app.main.get();
    window->show();
    // Positions are compared below, and they are settled only once the window has been shown and
    // laid out.
    QVERIFY(QTest::qWaitForWindowExposed(window));
    SettingsFileActions *actions = window->FileActions;
    QCOMPARE(Mnemonics::strip(actions->BOpenFile->text()), QStringLiteral("Open file…"));
    QCOMPARE(Mnemonics::strip(actions->BSaveFile->text()), QStringLiteral("Save to file…"));
    QCOMPARE(Mnemonics::strip(actions->BBackups->text()), QStringLiteral("Backups…"));

    // Beside "Read the settings" and "Save", under the current-adjust group.
    const QRect currents = window->ui->GBCurrents->geometry();
    // A widget's own position is relative to its parent, so the corners are mapped to the window
    // before they are compared.
    const QPoint open = actions->BOpenFile->mapTo(window, QPoint(0, 0));
    QVERIFY(open.y() >= currents.bottom());
    QCOMPARE(open.x(), currents.left());
    QVERIFY(open.y() <= window->ui->BWrite->mapTo(window, QPoint(0, 0)).y());

    window->ui->CBLang->setCurrentIndex(4); // German
    // setCurrentIndex() does not emit activated(), which QComboBox keeps for a choice made by the
    // user. The signal is therefore invoked by name to act as that choice.
    QMetaObject::invokeMethod(window->ui->CBLang, "activated", Q_ARG(int, 4));
    QCOMPARE(Mnemonics::strip(actions->BOpenFile->text()), QStringLiteral("Datei öffnen…"));
    QCOMPARE(Mnemonics::strip(actions->BBackups->text()), QStringLiteral("Sicherungen…"));
    // The tooltip quotes the caption of the BWrite button, so it has to be rebuilt in the new
    // language along with the button texts.
    QVERIFY(actions->BOpenFile->toolTip().contains(Mnemonics::strip(window->ui->BWrite->text())));
    // The window names its settings in the language switched to, as its
    // controls do.
    QCOMPARE(actions->Caption(QStringLiteral("function1_frequency")),
        Mnemonics::strip(window->ui->GBFreq1Prog->title()));
    // The check before this compares two live texts and would pass if both had stayed English; the
    // literal pins the language.
    QCOMPARE(actions->Caption(QStringLiteral("function1_frequency")),
        QStringLiteral("Frequenz der Funktion 1"));
    // The longer texts fit.
    for (QPushButton *button : { actions->BOpenFile, actions->BSaveFile, actions->BBackups })
        QTRY_VERIFY(button->width() >= button->sizeHint().width());
}

// Creates the QApplication that the widgets need, then runs the tests. The class is declared in a
// .cpp file, so its moc output has to be included after it.
QTEST_MAIN(TestFileWindow)
#include "tst_filewindow.moc"
