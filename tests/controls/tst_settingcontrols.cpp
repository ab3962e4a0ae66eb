// The setting controls on the real main window, driven with clicks and key
// presses: the custom voltage and its buttons, the accelerometer presets and
// filter captions, the position-lamp boxes and the automatic-activation list,
// the threshold and current texts, the working time.
//
// Numbers in the expectations are written with '#' for the decimal separator
// of the locale the test runs in and '~' for the other one (a point where the
// locale has a comma, and the reverse).
#include "AppWindows.h"
#include "ControlTag.h"
#include "FeatureTexts.h"
#include "Messages.h"
#include "SettingsControls.h"
#include "SettingsForm.h"
#include "SettingsMap.h"
#include "ui_main.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

namespace
{

// Turns a pattern into the text a user of this locale would see or type. With a comma as separator
// "10#5" becomes "10,5" and "10~5" becomes "10.5"; with a point it is the reverse. A pattern
// holding neither sign, such as "1.000,5", comes out the same in every locale.
QString L(const char *pattern)
{
    const QString separator = QLocale::system().decimalPoint();
    // When the locale's separator is neither a point nor a comma, the other one is a comma.
    const QString other
        = separator == QLatin1String(",") ? QStringLiteral(".") : QStringLiteral(",");
    // The patterns are read as UTF-8 because the Polish, French, Spanish and German refusals hold
    // letters outside ASCII.
    QString text = QString::fromUtf8(pattern);
    text.replace(QLatin1Char('#'), separator);
    text.replace(QLatin1Char('~'), other);
    return text;
}

// Puts a message text back when a test ends, also when it fails.
struct MessageRestorer {
    // Must be constructed before the test calls setText, since the text found here is the one that
    // comes back.
    explicit MessageRestorer(Msg name)
        : name(name)
        , saved(Messages::text(name))
    {
    }
    // A failing QCOMPARE or QVERIFY returns from the test function, so code at the end of the test
    // would be skipped. A destructor runs on that path too and keeps the changed text from
    // reaching later tests.
    ~MessageRestorer() { Messages::setText(name, saved); }
    Msg name;
    QString saved;
};

// The main window shown and active, without a search thread.
struct ShownWindow {
    // The initialisers depend on each other: window is taken from app, and ui from window. Members
    // are initialised in the order of their declaration, so app, window and ui must stay declared
    // in that order.
    ShownWindow()
        : app([](ControllerLink *, int) -> PortSearch * { return nullptr; })
        , window(app.main.get())
        , ui(window->ui.get())
    {
        window->show();
        window->activateWindow();
    }
    // Kept apart from the constructor so that a test can wrap it in QVERIFY, which has to return
    // from the test function itself. Focus checks and real typing need an active window, so call
    // this before the first click.
    bool ready() { return QTest::qWaitForWindowActive(window); }
    // Finds a control by its object name, which lets data rows name buttons as plain strings. The
    // search goes through nested children; a name that matches nothing gives a null pointer.
    QWidget *control(const QString &name) { return window->findChild<QWidget *>(name); }
    void click(QWidget *widget) { ClickControl(widget); }
    // Clicks into the edit, selects its text and types over it.
    void typeVoltage(const QString &text)
    {
        // The click gives the edit the focus and Ctrl+A selects what it holds, so the first
        // character typed replaces the old text. An empty text has no such character, hence the
        // Backspace that deletes the selection.
        click(ui->EValue);
        QTest::keyClick(ui->EValue, Qt::Key_A, Qt::ControlModifier);
        if (text.isEmpty())
            QTest::keyClick(ui->EValue, Qt::Key_Backspace);
        // A separator such as the Arabic one has no key of QTest's own: it
        // comes as the text of a key event, as from the user's keyboard.
        for (const QChar c : text) {
            // ASCII characters go through as key clicks: digits, minus, point and comma. A
            // character such as U+066B takes the other branch.
            if (c.unicode() < 0x80)
                QTest::keyClick(ui->EValue, c.toLatin1());
            else
                QTest::sendKeyEvent(
                    QTest::Click, ui->EValue, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }

    AppWindows app;
    // Borrowed from app, like ui below. Both dangle once app.main is reset, so a test that closes
    // the window must not use them afterwards.
    MainWindow *window;
    Ui::MainWindow *ui;
};

} // namespace

// Tests for the setting controls, most of them on a ShownWindow of their own, so that no control
// state passes from one test or data row to the next. Message texts and the language outlive a
// window, and a test that changes them has to put them back.
class TestSettingControls : public QObject
{
    Q_OBJECT
private slots:
    void typingVoltage_data();
    void typingVoltage();
    void voltageButtons_data();
    void voltageButtons();
    void voltageFromCode_data();
    void voltageFromCode();
    void editKeptWhileAnotherWindowIsActive();
    void voltageRefusalInTheLanguage_data();
    void voltageRefusalInTheLanguage();
    void accelPresets_data();
    void accelPresets();
    void highPassCaptions_data();
    void highPassCaptions();
    void highPassFilterBox();
    void autoStartListAndSos();
    void activationWithNavigationLights_data();
    void activationWithNavigationLights();
    void positionLamps();
    void thresholdLabel();
    void currents();
    void currentRangesOfEachModel_data();
    void currentRangesOfEachModel();
    void workTime_data();
    void workTime();
};

// L has already run when a row is stored, so the refusal column holds the finished text in the
// locale's own notation. The language of the sentence changes from row to row while the separator
// stays that of the system locale.
void TestSettingControls::voltageRefusalInTheLanguage_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("refusal"); // '#': the locale's separator
    QTest::newRow("en") << "en" << L("The deactivation voltage must be between 0 and 6553#5 V");
    QTest::newRow("fr") << "fr"
                        << L("La tension de désactivation doit être comprise entre 0 et 6553#5 V");
    QTest::newRow("pl") << "pl" << L("Napięcie wyłączenia musi wynosić od 0 do 6553#5 V");
    QTest::newRow("es") << "es" << L("La tensión de desactivación debe estar entre 0 y 6553#5 V");
    QTest::newRow("de") << "de" << L("Die Abschaltspannung muss zwischen 0 und 6553#5 V liegen");
}

// Types a voltage above the limit and compares the reason the form gives for not saving with the
// sentence expected in each language.
void TestSettingControls::voltageRefusalInTheLanguage()
{
    QFETCH(QString, language);
    QFETCH(QString, refusal);
    ShownWindow w;
    QVERIFY(w.ready());
    QVERIFY(FeatureTexts::setLanguage(language));
    // Every group has its choice: the voltage is what keeps "Save" back.
    w.click(w.ui->RB43min);
    // Together with the working-time click above, this leaves the voltage as the one open problem;
    // otherwise SaveProblem could report a missing choice instead.
    w.click(w.ui->RBAccelOff);
    // 7000 lies above the 6553.5 V named in the refusal. The edit still has the focus afterwards,
    // so PrepareForSave meets a text that was typed but not yet left.
    w.typeVoltage(L("7000"));
    w.window->Form->PrepareForSave();
    const QString problem = w.window->Form->SaveProblem();
    // English is put back before the comparison, because a failing QCOMPARE returns at once and
    // would leave the following tests in the row's language. The problem text is already held in
    // its own string.
    FeatureTexts::setLanguage(QStringLiteral("en"));
    QCOMPARE(problem, refusal);
}

// Each row gives the state twice: while the edit has the focus, and after it is left by the way
// named in leaveBy. With an empty leaveBy the edit is not left, so the text afterwards equals the
// typed one.
void TestSettingControls::typingVoltage_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("whileTyping"); // the selected voltage button
    QTest::addColumn<QString>("leaveBy"); // "", "tab" or "click"
    QTest::addColumn<QString>("textAfter");
    QTest::addColumn<QString>("selectedAfter");

    QTest::newRow("10#5") << L("10#5") << "RB105"
                          << "" << L("10#5") << "RB105";
    QTest::newRow("12") << L("12") << "RBAutoOffCustom"
                        << "" << L("12") << "RBAutoOffCustom";
    // While the edit is in use an empty text counts as switched off but stays empty. The next row
    // shows that leaving the edit is what writes the 0.
    QTest::newRow("emptied") << QString() << "RBAutoOffOff"
                             << "" << QString() << "RBAutoOffOff";
    QTest::newRow("emptied, left") << QString() << "RBAutoOffOff"
                                   << "tab" << L("0") << "RBAutoOffOff";
    QTest::newRow("unreadable, left") << L("abc") << "RBAutoOffOff"
                                      << "click" << L("0") << "RBAutoOffOff";
    // A negative number is still a readable one: it selects the custom button and leaving does not
    // replace it by 0, unlike the unreadable text above.
    QTest::newRow("negative") << L("-11") << "RBAutoOffCustom"
                              << "tab" << L("-11") << "RBAutoOffCustom";
    // The button is chosen by the value rounded to one decimal, even before the text is rewritten:
    // 10.54 rounds to 10.5 and selects RB105 at once, while the edit shows both decimals until it
    // is left.
    QTest::newRow("10#54, left by Tab") << L("10#54") << "RB105"
                                        << "tab" << L("10#5") << "RB105";
    // 10.56 rounds to 10.6, which belongs to no fixed button, so the custom one is selected both
    // before and after.
    QTest::newRow("10#56, left by a click") << L("10#56") << "RBAutoOffCustom"
                                            << "click" << L("10#6") << "RBAutoOffCustom";
    QTest::newRow("13#50, left") << L("13#50") << "RB135"
                                 << "tab" << L("13#5") << "RB135";
    // 10.25 is exact in binary, so it is a true half and shows the rounding rule: it goes to the
    // even 10.2. Rounding halves up would give 10.3.
    QTest::newRow("10#25 halves to even") << L("10#25") << "RBAutoOffCustom"
                                          << "tab" << L("10#2") << "RBAutoOffCustom";
    // Either separator is taken as the decimal one: a voltage is never
    // written with a thousands separator.
    QTest::newRow("10~5, the other separator") << L("10~5") << "RB105"
                                               << "" << L("10~5") << "RB105";
    // Leaving also rewrites the separator: the text typed with the other one comes back as 13.5 in
    // the locale's own notation.
    QTest::newRow("13~5, the other separator, left") << L("13~5") << "RB135"
                                                     << "tab" << L("13#5") << "RB135";
    // Holds both separators at once and is therefore not readable as a voltage in either kind of
    // locale. It is treated like "abc": off while typing, 0 after leaving.
    QTest::newRow("1.000,5 grouped") << L("1.000,5") << "RBAutoOffOff"
                                     << "tab" << L("0") << "RBAutoOffOff";
}

// Types a text into the voltage edit, checks text and selected button while the edit has the
// focus, then leaves it and checks both again.
void TestSettingControls::typingVoltage()
{
    QFETCH(QString, typed);
    QFETCH(QString, whileTyping);
    QFETCH(QString, leaveBy);
    QFETCH(QString, textAfter);
    QFETCH(QString, selectedAfter);

    ShownWindow w;
    QVERIFY(w.ready());
    // No row expects RB220, so a matching selection further down proves that the typing moved it
    // there.
    w.click(w.ui->RB220); // some other voltage to start from
    QCOMPARE(w.ui->EValue->text(), L("22"));

    w.typeVoltage(typed);
    QVERIFY(w.ui->EValue->hasFocus());
    QCOMPARE(w.ui->EValue->text(), typed); // stays as typed
    QCOMPARE(checkedIn(w.ui->GBAutoOff), whileTyping);

    // Both ways move the focus to another control. RB50min is clicked just for that, and the
    // voltage selection checked below must not change through it.
    if (leaveBy == QLatin1String("tab"))
        QTest::keyClick(w.ui->EValue, Qt::Key_Tab);
    else if (leaveBy == QLatin1String("click"))
        w.click(w.ui->RB50min);
    if (!leaveBy.isEmpty())
        QVERIFY(!w.ui->EValue->hasFocus());
    QCOMPARE(w.ui->EValue->text(), textAfter);
    QCOMPARE(checkedIn(w.ui->GBAutoOff), selectedAfter);
    // The edit's tag has to read 0 at the end of every row, whether the edit was left or still has
    // the focus.
    QCOMPARE(Tag(w.ui->EValue), 0);
}

// Each row starts from a different button than the one it clicks, so the click is a real change of
// selection.
void TestSettingControls::voltageButtons_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("text");

    QTest::newRow("RBAutoOffOff") << "RB135"
                                  << "RBAutoOffOff" << L("0");
    QTest::newRow("RB105") << "RB220"
                           << "RB105" << L("10#5");
    QTest::newRow("RB110") << "RBAutoOffOff"
                           << "RB110" << L("11");
    QTest::newRow("RB135") << "RB105"
                           << "RB135" << L("13#5");
    QTest::newRow("RB220") << "RB110"
                           << "RB220" << L("22");
    // The custom button has no text of its own and leaves 13.5 standing. That is also the text of
    // RB135, so this row catches a selection that jumps back to the fixed button.
    QTest::newRow("RBAutoOffCustom leaves the edit") << "RB135"
                                                     << "RBAutoOffCustom" << L("13#5");
}

// Covers the direction opposite to typing: a click on a button writes the edit. The first click
// sets the starting voltage, the second is the one under test.
void TestSettingControls::voltageButtons()
{
    QFETCH(QString, from);
    QFETCH(QString, button);
    QFETCH(QString, text);

    ShownWindow w;
    QVERIFY(w.ready());
    w.click(w.control(from));
    w.click(w.control(button));
    QCOMPARE(w.ui->EValue->text(), text);
    // The button's own text in the edit does not select another one.
    QCOMPARE(checkedIn(w.ui->GBAutoOff), button);
    QCOMPARE(Tag(w.ui->EValue), 0);
}

void TestSettingControls::voltageFromCode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("shown");

    // Reading puts the text in while the edit has no focus: the selected
    // button writes its own form back.
    QTest::newRow("10#50") << L("10#50") << "RB105" << L("10#5");
    QTest::newRow("12#5") << L("12#5") << "RBAutoOffCustom" << L("12#5");
    // The same empty text stays empty when it is typed, because the edit then has the focus. Here
    // it becomes 0 at once.
    QTest::newRow("empty") << QString() << "RBAutoOffOff" << L("0");
    // The number 220 is not the button RB220, whose text is 22, so it must end as a custom
    // voltage.
    QTest::newRow("220") << L("220") << "RBAutoOffCustom" << L("220");
}

// Puts texts in with setText, as reading from the controller does, and expects the button and the
// final text right away, without any leaving of the edit.
void TestSettingControls::voltageFromCode()
{
    QFETCH(QString, text);
    QFETCH(QString, selected);
    QFETCH(QString, shown);

    ShownWindow w;
    QVERIFY(w.ready());
    w.click(w.ui->RB110);
    // The missing focus is what separates this case from typing, so it is checked before the text
    // goes in.
    QVERIFY(!w.ui->EValue->hasFocus());
    w.ui->EValue->setText(text);
    QCOMPARE(checkedIn(w.ui->GBAutoOff), selected);
    QCOMPARE(w.ui->EValue->text(), shown);
}

// Follows one typed text through a change of windows: it must survive the other window coming to
// the front and be rounded when the edit is really left.
void TestSettingControls::editKeptWhileAnotherWindowIsActive()
{
    ShownWindow w;
    QVERIFY(w.ready());
    // Leaving would turn 10.54 into 10.5, so the unchanged text below shows that the switch of
    // windows was not taken as leaving.
    w.typeVoltage(L("10#54"));

    // Another window in front is no leaving of the edit.
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    QCOMPARE(w.ui->EValue->text(), L("10#54"));

    w.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.window));
    // The edit must get its focus back with the window; the check retries because this may come
    // slightly after the activation.
    QTRY_VERIFY(w.ui->EValue->hasFocus());
    QCOMPARE(w.ui->EValue->text(), L("10#54"));
    QTest::keyClick(w.ui->EValue, Qt::Key_Tab);
    QCOMPARE(w.ui->EValue->text(), L("10#5"));

    // Closing the window with the edit in use takes it down cleanly.
    w.typeVoltage(L("12#34"));
    QVERIFY(w.ui->EValue->hasFocus());
    // Destroys the window while the edit holds an unrounded text and the focus. From here on
    // w.window and w.ui are invalid, which is why the last check goes through theMainWindow.
    w.app.main.reset();
    QVERIFY(!theMainWindow);
}

// Each row gives the complete state of the panel after the click. A preset overwrites threshold,
// low-pass and high-pass, "off" changes just the threshold, and "custom" keeps the values that
// were put in beforehand.
void TestSettingControls::accelPresets_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("panelShown");
    QTest::addColumn<int>("threshold");
    QTest::addColumn<QString>("lowPass");
    QTest::addColumn<bool>("highPassOn");
    QTest::addColumn<QString>("highPass");
    QTest::addColumn<QStringList>("captions"); // RBHPc0..RBHPc3

    // Before the click the panel holds 7, DR1000, no high-pass, RBHPc2.
    const QStringList dr1000 = { L("20"), L("10"), L("5"), L("2#5") };
    const QStringList dr400 = { L("8"), L("4"), L("2"), L("1") };
    const QStringList dr50 = { L("1"), L("0#5"), L("0#25"), L("0#125") };
    QTest::newRow("high") << "RBAccelOff"
                          << "RBHighSens" << false << 20 << "DR400" << true << "RBHPc0" << dr400;
    // Differs from the row above in the threshold alone: 24 instead of 20. The "low" row has the
    // 24 as well, but with DR50 and RBHPc3, whose caption is then 0.125.
    QTest::newRow("medium") << "RBAccelOff"
                            << "RBMidSens" << false << 24 << "DR400" << true << "RBHPc0" << dr400;
    QTest::newRow("low") << "RBAccelOff"
                         << "RBLowSens" << false << 24 << "DR50" << true << "RBHPc3" << dr50;
    QTest::newRow("off leaves the filters")
        << "RBLowSens"
        << "RBAccelOff" << false << 0 << "DR1000" << false << "RBHPc2" << dr1000;
    QTest::newRow("custom shows the panel")
        << "RBHighSens"
        << "RBAccelCustom" << true << 7 << "DR1000" << false << "RBHPc2" << dr1000;
}

// Brings the panel into a known state, clicks the button and compares every control that a preset
// can write.
void TestSettingControls::accelPresets()
{
    QFETCH(QString, from);
    QFETCH(QString, button);
    QFETCH(bool, panelShown);
    QFETCH(int, threshold);
    QFETCH(QString, lowPass);
    QFETCH(bool, highPassOn);
    QFETCH(QString, highPass);
    QFETCH(QStringList, captions);

    ShownWindow w;
    QVERIFY(w.ready());
    Ui::MainWindow *ui = w.ui;
    // Has to come before the four lines that set the panel, because a preset as starting button
    // writes the same controls. RBLowSens, for example, would replace the 7 by 24 and DR1000 by
    // DR50.
    w.click(w.control(from));
    ui->TrackBar1->setValue(7);
    ui->DR1000->setChecked(true);
    ui->CBHPF->setChecked(false);
    ui->RBHPc2->setChecked(true);

    w.click(w.control(button));
    QCOMPARE(ui->PanelAccCustom->isVisibleTo(w.window), panelShown);
    QCOMPARE(ui->TrackBar1->value(), threshold);
    // A threshold of 0 is shown as the word for "off", not as "0G"; 20 is shown as "20G".
    QCOMPARE(ui->LValueG->text(),
        threshold ? QString::number(threshold) + QLatin1Char('G')
                  : Messages::text(Msg::TresholdOff));
    QCOMPARE(checkedIn(ui->GBDataRate), lowPass);
    QCOMPARE(ui->CBHPF->isChecked(), highPassOn);
    // isHidden reads the box's own state. In the preset rows the panel is not shown, so isVisible
    // would be false there even though the box must be marked as shown.
    QCOMPARE(!ui->GBHPF->isHidden(), highPassOn);
    QCOMPARE(checkedIn(ui->GBHPF), highPass);
    const QStringList shown
        = { ui->RBHPc0->text(), ui->RBHPc1->text(), ui->RBHPc2->text(), ui->RBHPc3->text() };
    QCOMPARE(shown, captions);
}

// The captions grow in step with the low-pass choice: from DR50 to DR100 they double (1 to 2), to
// DR400 they grow fourfold (2 to 8), to DR1000 by 2.5 (8 to 20). Within a row each caption is half
// of the one before it.
void TestSettingControls::highPassCaptions_data()
{
    QTest::addColumn<QString>("lowPass");
    QTest::addColumn<QStringList>("captions");
    QTest::newRow("37") << "DR50" << QStringList { L("1"), L("0#5"), L("0#25"), L("0#125") };
    QTest::newRow("74") << "DR100" << QStringList { L("2"), L("1"), L("0#5"), L("0#25") };
    QTest::newRow("292") << "DR400" << QStringList { L("8"), L("4"), L("2"), L("1") };
    QTest::newRow("780") << "DR1000" << QStringList { L("20"), L("10"), L("5"), L("2#5") };
}

void TestSettingControls::highPassCaptions()
{
    QFETCH(QString, lowPass);
    QFETCH(QStringList, captions);

    ShownWindow w;
    QVERIFY(w.ready());
    Ui::MainWindow *ui = w.ui;
    // No captions until a low-pass choice is made.
    for (QRadioButton *button : { ui->RBHPc0, ui->RBHPc1, ui->RBHPc2, ui->RBHPc3 })
        QCOMPARE(button->text(), QString());
    // The low-pass buttons can be clicked only once the custom panel is visible, so the test opens
    // it and waits for the group.
    w.click(ui->RBAccelCustom);
    QTRY_VERIFY(ui->GBDataRate->isVisible());
    w.click(w.control(lowPass));
    const QStringList shown
        = { ui->RBHPc0->text(), ui->RBHPc1->text(), ui->RBHPc2->text(), ui->RBHPc3->text() };
    QCOMPARE(shown, captions);
    // The buttons were laid out with empty captions. They have to widen for the new text, which
    // may take a pass of the event loop, hence the retry.
    for (QRadioButton *button : { ui->RBHPc0, ui->RBHPc1, ui->RBHPc2, ui->RBHPc3 })
        QTRY_VERIFY(button->width() >= button->sizeHint().width());
}

// Checks that the high-pass group follows its check box, by mouse and by keyboard. The first click
// must untick the box, so this also relies on the box being ticked at start.
void TestSettingControls::highPassFilterBox()
{
    ShownWindow w;
    QVERIFY(w.ready());
    Ui::MainWindow *ui = w.ui;
    w.click(ui->RBAccelCustom);
    QTRY_VERIFY(ui->GBHPF->isVisible());
    w.click(ui->CBHPF);
    QVERIFY(!ui->CBHPF->isChecked());
    QVERIFY(!ui->GBHPF->isVisible());
    QTest::keyClick(ui->CBHPF, Qt::Key_Space);
    QVERIFY(ui->CBHPF->isChecked());
    QVERIFY(ui->GBHPF->isVisible());
}

// Follows one list through several rebuilds. A rebuild keeps the position, not the entry: the same
// index may stand for another function afterwards, and an index beyond the new end falls back to
// 0.
void TestSettingControls::autoStartListAndSos()
{
    ShownWindow w;
    QVERIFY(w.ready());
    Ui::MainWindow *ui = w.ui;
    QComboBox *list = ui->CBAutoStart;
    const QString off = Messages::text(Msg::AutoStartDisabled);
    const QString single = Messages::text(Msg::OneFlash);
    const QString withLamp = Messages::text(Msg::OneFlashWithTail);
    const QString twoFlashes = Messages::text(Msg::TwoFlashes);
    const QString threeFlashes = Messages::text(Msg::ThreeFlashes);
    const QString flashlight = Messages::text(Msg::Flashlight);
    const QString sos = Messages::text(Msg::Sos);

    // At start: six entries, nothing selected.
    QCOMPARE(
        itemsOf(list), QStringList({ off, single, twoFlashes, threeFlashes, flashlight, sos }));
    QCOMPARE(list->currentIndex(), -1);

    // "S.O.S." selected, then SOS deactivated: five entries, back to 0.
    QTest::keyClick(list, Qt::Key_End);
    QCOMPARE(list->currentIndex(), 5);
    QCOMPARE(list->currentText(), sos);
    w.click(ui->CBDisableSOS);
    QCOMPARE(itemsOf(list), QStringList({ off, single, twoFlashes, threeFlashes, flashlight }));
    QCOMPARE(list->currentIndex(), 0);

    // Back again: six entries, the position kept.
    w.click(ui->CBDisableSOS);
    QCOMPARE(list->count(), 6);
    QCOMPARE(list->currentIndex(), 0);

    // Position 2 ("Double flashes") stays position 2 when an entry comes in
    // before it.
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(list->currentText(), twoFlashes);
    // The additional lamp inserts an entry at index 2 and moves "Double flashes" to 3. The
    // selected index stays 2 and now means the single flashes with lamp.
    w.click(ui->CBTailLight2);
    QCOMPARE(itemsOf(list),
        QStringList({ off, single, withLamp, twoFlashes, threeFlashes, flashlight, sos }));
    QCOMPARE(list->currentIndex(), 2);
    QCOMPARE(list->currentText(), withLamp);

    // The box that is not shown still counts: "Only navigation lights" comes
    // second; the ground box changes no entry.
    ui->CBOnlyNaviLights->setChecked(true);
    QCOMPARE(list->itemText(1), Messages::text(Msg::OnlyNavigationLights));
    QCOMPARE(list->count(), 8);
    ui->CBOnlyNaviLights->setChecked(false);
    const QStringList before = itemsOf(list);
    const int index = list->currentIndex();
    ui->CBGroundConnected->setChecked(true);
    QCOMPARE(itemsOf(list), before);
    QCOMPARE(list->currentIndex(), index);

    // A rebuild with no sender takes the current texts (a language switch).
    MessageRestorer restore(Msg::Sos);
    Messages::setText(Msg::Sos, QStringLiteral("Notruf"));
    w.window->Controls->CBDisableSOSChange(nullptr);
    QCOMPARE(list->itemText(list->count() - 1), QStringLiteral("Notruf"));
    QCOMPARE(list->currentIndex(), index);
}

// Pairs the code read at offset 7 with the entry it must select and the code that choosing this
// entry must store. The two codes differ in one row, where the code read has no entry of its own.
void TestSettingControls::activationWithNavigationLights_data()
{
    // Offset 35 always has "Only navigation lights" (bit 3) here, so the list
    // has its extra item second.
    QTest::addColumn<int>("options"); // offset 35 besides bit 3
    QTest::addColumn<int>("read"); // offset 7
    QTest::addColumn<Msg>("shown");
    QTest::addColumn<int>("stored"); // offset 7 after choosing the shown item
    QTest::newRow("do not activate") << 0 << 0 << Msg::AutoStartDisabled << 0;
    QTest::newRow("navigation lights") << 0 << 7 << Msg::OnlyNavigationLights << 7;
    QTest::newRow("single flashes") << 0 << 1 << Msg::OneFlash << 1;
    QTest::newRow("double flashes") << 0 << 3 << Msg::TwoFlashes << 3;
    QTest::newRow("triple flashes") << 0 << 4 << Msg::ThreeFlashes << 4;
    QTest::newRow("flashlight") << 0 << 5 << Msg::Flashlight << 5;
    QTest::newRow("S.O.S.") << 0 << 6 << Msg::Sos << 6;
    QTest::newRow("lamp in function 1") << 1 << 1 << Msg::OneFlashWithTail << 1;
    // The entry for single flashes with lamp stands for code 1 when the lamp is part of function 1
    // (option 1), and for code 2 when it is an additional function (option 2).
    QTest::newRow("lamp as additional function") << 2 << 2 << Msg::OneFlashWithTail << 2;
    QTest::newRow("S.O.S., additional lamp") << 2 << 6 << Msg::Sos << 6;
    // Code 2 needs the additional lamp, which is not set here. The list falls back to the plain
    // single flashes, and choosing those stores 1.
    QTest::newRow("additional lamp's code without its item") << 0 << 2 << Msg::OneFlash << 1;
    // 0x83 is 0x80 for the deactivated SOS plus 3 for the double flashes. The upper bit has to
    // survive choosing an entry, so the stored value is 0x83 again and not 3.
    QTest::newRow("double flashes, SOS off") << 0 << 0x83 << Msg::TwoFlashes << 0x83;
}

// Decodes the two bytes into the form, checks the selected entry, then chooses the same entry by
// keyboard and checks the code the form encodes.
void TestSettingControls::activationWithNavigationLights()
{
    QFETCH(int, options);
    QFETCH(int, read);
    QFETCH(Msg, shown);
    QFETCH(int, stored);

    ShownWindow w;
    QVERIFY(w.ready());
    QComboBox *list = w.ui->CBAutoStart;
    SettingsForm &form = *w.window->Form;

    // Reading selects the function the controller holds.
    form.Decode(SettingsMap::OffsetActivation, quint32(read));
    form.Decode(SettingsMap::OffsetOptions, quint32(options | SettingsMap::OptionOnlyNaviLights));
    QCOMPARE(list->itemText(1), Messages::text(Msg::OnlyNavigationLights));
    QCOMPARE(list->currentText(), Messages::text(shown));

    // Choosing that function from another one stores its code.
    const int position = list->findText(Messages::text(shown));
    QVERIFY(position >= 0);
    // Moves away from the entry first, so that reaching it again is a real change. Home would not
    // move away from position 0, so End is used there.
    QTest::keyClick(list, position == 0 ? Qt::Key_End : Qt::Key_Home);
    QVERIFY(list->currentIndex() != position);
    QTest::keyClick(list, Qt::Key_Home);
    // One Down for each step from the top. Position and code are different things: with the
    // additional lamp S.O.S. is at position 7, but its code is 6.
    for (int i = 0; i < position; ++i)
        QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(list->currentText(), Messages::text(shown));
    quint32 value = 0;
    QVERIFY(form.Encode(SettingsMap::OffsetActivation, &value));
    QCOMPARE(int(value), stored);
}

// The two lamp boxes exclude each other, and each changes the list in its own way: the first
// replaces the single flashes by those with lamp (six entries), the second adds them as an entry
// of their own (seven).
void TestSettingControls::positionLamps()
{
    ShownWindow w;
    QVERIFY(w.ready());
    Ui::MainWindow *ui = w.ui;
    QComboBox *list = ui->CBAutoStart;
    const QString single = Messages::text(Msg::OneFlash);
    const QString withLamp = Messages::text(Msg::OneFlashWithTail);
    const QString twoFlashes = Messages::text(Msg::TwoFlashes);

    // Lamp in function 1: the single flashes come with the lamp.
    w.click(ui->CBTailLight1);
    QVERIFY(ui->CBTailLight1->isChecked());
    QCOMPARE(list->count(), 6);
    QCOMPARE(list->itemText(1), withLamp);
    QCOMPARE(list->itemText(2), twoFlashes);

    // Lamp as an additional function: function 1 loses it.
    w.click(ui->CBTailLight2);
    QVERIFY(ui->CBTailLight2->isChecked());
    QVERIFY(!ui->CBTailLight1->isChecked());
    QCOMPARE(list->count(), 7);
    QCOMPARE(list->itemText(1), single);
    QCOMPARE(list->itemText(2), withLamp);

    // And the other way round, by keyboard.
    ui->CBTailLight1->setFocus();
    QTest::keyClick(ui->CBTailLight1, Qt::Key_Space);
    QVERIFY(ui->CBTailLight1->isChecked());
    QVERIFY(!ui->CBTailLight2->isChecked());
    QCOMPARE(list->count(), 6);
    QCOMPARE(list->itemText(1), withLamp);

    // Unticking one leaves the other alone.
    w.click(ui->CBTailLight1);
    QVERIFY(!ui->CBTailLight1->isChecked());
    QVERIFY(!ui->CBTailLight2->isChecked());
    QCOMPARE(list->itemText(1), single);
    QCOMPARE(Tag(ui->CBTailLight1), 0);

    // Set from code, as reading does: both bits set ends with the second box.
    ui->CBTailLight1->setChecked(true);
    // Nothing is clicked here, so the exclusion must also work for changes made from code. The box
    // set last wins, which makes the order of these two calls decide the result.
    ui->CBTailLight2->setChecked(true);
    QVERIFY(!ui->CBTailLight1->isChecked());
    QVERIFY(ui->CBTailLight2->isChecked());
    QCOMPARE(list->count(), 7);
    QCOMPARE(Tag(ui->CBTailLight1), 0);
}

// Checks the text beside the threshold bar and the room it has, first with the normal word for
// "off" and then with a much longer one.
void TestSettingControls::thresholdLabel()
{
    ShownWindow w;
    QVERIFY(w.ready());
    Ui::MainWindow *ui = w.ui;
    QLabel *label = ui->LValueG;
    QCOMPARE(label->text(), Messages::text(Msg::TresholdOff)); // from start-up

    w.click(ui->RBAccelCustom);
    QTRY_VERIFY(label->isVisible());
    QCOMPARE(label->text(), Messages::text(Msg::TresholdOff));
    QTRY_VERIFY(label->width() >= label->fontMetrics().horizontalAdvance(label->text()));
    QVERIFY(label->minimumWidth() >= 40);

    ui->TrackBar1->setFocus();
    QTest::keyClick(ui->TrackBar1, Qt::Key_Right);
    QCOMPARE(label->text(), QStringLiteral("1G"));
    QTest::keyClick(ui->TrackBar1, Qt::Key_End);
    QCOMPARE(label->text(), QStringLiteral("24G"));
    QTest::keyClick(ui->TrackBar1, Qt::Key_Home);
    QCOMPARE(label->text(), Messages::text(Msg::TresholdOff));

    // A language whose "Off" is longer: the label makes room for the word and
    // keeps it while the bar shows a number.
    MessageRestorer restore(Msg::TresholdOff);
    const QString longOff = QStringLiteral("Vollständig ausgeschaltet");
    Messages::setText(Msg::TresholdOff, longOff);
    // Makes the label take up the changed word and measure it again. The bar stands at 0 at this
    // point, so the word itself is shown.
    w.window->Controls->SetupThresholdLabel();
    QCOMPARE(label->text(), longOff);
    const int needed = label->fontMetrics().horizontalAdvance(longOff);
    QVERIFY(label->minimumWidth() >= needed);
    QTRY_VERIFY(label->width() >= needed);
    // One page step from 0 leads to 4, which replaces the long word by a short text.
    QTest::keyClick(ui->TrackBar1, Qt::Key_PageUp);
    QCOMPARE(label->text(), QStringLiteral("4G"));
    // Delivers pending layout requests first, so that a label that shrinks with the shorter text
    // would have done so before its width is checked.
    QCoreApplication::sendPostedEvents();
    QVERIFY(label->width() >= needed);
    QVERIFY(ui->TrackBar1->geometry().left() >= label->geometry().right());
}

// Checks the texts of the three current bars at their ends and one step in, that the layout stays
// still meanwhile, and the menu entry that restores the defaults.
void TestSettingControls::currents()
{
    ShownWindow w;
    QVERIFY(w.ready());
    Ui::MainWindow *ui = w.ui;
    QSlider *bars[3] = { ui->TB1, ui->TB2, ui->TB3 };
    QLabel *texts[3] = { ui->Lvalue1, ui->Lvalue2, ui->Lvalue3 };

    QCOMPARE(ui->TB1->maximum(), 25);
    QCOMPARE(ui->TB2->maximum(), 14);
    QCOMPARE(ui->TB3->maximum(), 7);
    // The lowest position of each bar. The first bar rises by 0.1 A a step, so 25 steps lead from
    // 4 to 6.5 A; the others rise by 0.05 A, from 0.6 to 1.3 A in 14 steps and from 0.35 to 0.7 A
    // in 7.
    QCOMPARE(ui->Lvalue1->text(), L("4A"));
    QCOMPARE(ui->Lvalue2->text(), L("0#6A"));
    QCOMPARE(ui->Lvalue3->text(), L("0#35A"));

    // The group is as wide as "8,88A" needs and keeps its width while the
    // texts change.
    const int sample = ui->Lvalue2->fontMetrics().horizontalAdvance(QStringLiteral("8,88A"));
    for (QLabel *text : texts)
        QVERIFY(text->width() >= sample);
    const int groupWidth = ui->GBCurrents->width();
    // The places are recorded before the first text changes and compared after the last, since a
    // label that changes its width would move or resize its bar.
    QRect barPlaces[3];
    for (int bar = 0; bar < 3; ++bar)
        barPlaces[bar] = bars[bar]->geometry();

    bars[1]->setFocus();
    QTest::keyClick(bars[1], Qt::Key_Right);
    QCOMPARE(ui->Lvalue2->text(), L("0#65A"));
    for (QSlider *bar : bars) {
        bar->setFocus();
        QTest::keyClick(bar, Qt::Key_End);
    }
    QCOMPARE(ui->Lvalue1->text(), L("6#5A"));
    QCOMPARE(ui->Lvalue2->text(), L("1#3A"));
    QCOMPARE(ui->Lvalue3->text(), L("0#7A"));
    bars[0]->setFocus();
    QTest::keyClick(bars[0], Qt::Key_Left);
    QCOMPARE(ui->Lvalue1->text(), L("6#4A"));
    // Handling one layout request can post another, so several rounds are run before the geometry
    // is compared.
    for (int round = 0; round < 5; ++round)
        QCoreApplication::sendPostedEvents();
    QCOMPARE(ui->GBCurrents->width(), groupWidth);
    for (int bar = 0; bar < 3; ++bar)
        QCOMPARE(bars[bar]->geometry(), barPlaces[bar]);

    // "Restore default currents" from the group's context menu.
    QMenu *menu = ui->PopupMenu1;
    QContextMenuEvent request(
        QContextMenuEvent::Mouse, QPoint(5, 5), ui->GBCurrents->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(ui->GBCurrents, &request);
    QTRY_VERIFY(menu->isVisible());
    // Clicks the middle of the entry's rectangle inside the open menu, so the action is triggered
    // through the menu as by a user. This needs the menu to be visible already.
    QTest::mouseClick(
        menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(ui->MIDefaultCurrents).center());
    QTRY_VERIFY(!menu->isVisible());
    // Position 10 of the first bar is 4 A plus 10 times 0.1 A, the 5 A checked below. The other
    // two defaults are the lowest positions.
    QCOMPARE(ui->TB1->value(), 10);
    QCOMPARE(ui->TB2->value(), 0);
    QCOMPARE(ui->TB3->value(), 0);
    QCOMPARE(ui->Lvalue1->text(), L("5A"));
    QCOMPARE(ui->Lvalue2->text(), L("0#6A"));
    QCOMPARE(ui->Lvalue3->text(), L("0#35A"));
}

// Gives the highest position of each bar for every kind of model. The first row has the same
// maxima that the main window shows at start in the test above.
void TestSettingControls::currentRangesOfEachModel_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QList<int>>("maxima"); // TB1, TB2, TB3

    QTest::newRow("LX-710") << 1 << QList<int> { 25, 14, 7 };
    QTest::newRow("LX-720") << 2 << QList<int> { 15, 16, 8 };
    QTest::newRow("LQ") << 4 << QList<int> { 40, 16, 8 };
    QTest::newRow("other") << 3 << QList<int> { 30, 26, 13 };
}

void TestSettingControls::currentRangesOfEachModel()
{
    // The bars and their texts read the model table that the encoding reads:
    // at every position the text shows exactly the current that is stored.
    QFETCH(int, kind);
    QFETCH(QList<int>, maxima);

    // Builds the form on a bare widget, without the main window, because the kind is handed to the
    // controls directly. The host is declared first and so outlives the controls that were given a
    // pointer to it.
    QWidget host;
    Ui::MainWindow ui;
    ui.setupUi(&host);
    SettingsControls controls(&host, kind);
    controls.SetupCurrentBars();
    for (int bar = 0; bar < 3; ++bar) {
        QSlider *slider = controls.currentBars[size_t(bar)];
        QCOMPARE(slider->maximum(), maxima.at(bar));
        for (int position = 0; position <= slider->maximum(); ++position) {
            slider->setValue(position);
            QString text = controls.currentLabels[size_t(bar)]->text();
            QVERIFY(text.endsWith(QLatin1Char('A')));
            // The unit is cut off so that the rest can be read back as a number in the same locale
            // that wrote it.
            text.chop(1);
            bool ok = false;
            const double shown = QLocale::system().toDouble(text, &ok);
            QVERIFY2(ok, qPrintable(text));
            const int stored = SettingsMap::CurrentStoredFromPosition(bar, position, kind);
            // The first bar's current is stored in tenths of an ampere, the others' in hundredths:
            // 65 stands for 6.5 A on the first bar and for 0.65 A on the second.
            QCOMPARE(shown, stored / (bar == 0 ? 10.0 : 100.0));
            // The way back must give the same position, so no two positions of a bar may share a
            // stored value.
            QCOMPARE(SettingsMap::CurrentPositionFromStored(bar, stored, kind), position);
        }
    }
}

// Hours and minutes are quotient and remainder by 60: 125 is 2 times 60 plus 5. The largest 32-bit
// value gives 71582788 hours and 15 minutes; it would not fit a signed int, so the division has to
// be done unsigned.
void TestSettingControls::workTime_data()
{
    QTest::addColumn<quint32>("minutes");
    QTest::addColumn<int>("hours");
    QTest::addColumn<int>("restMinutes");
    QTest::newRow("none") << 0u << 0 << 0;
    QTest::newRow("61") << 61u << 1 << 1;
    QTest::newRow("125") << 125u << 2 << 5;
    QTest::newRow("largest") << 4294967295u << 71582788 << 15;
}

void TestSettingControls::workTime()
{
    QFETCH(quint32, minutes);
    QFETCH(int, hours);
    QFETCH(int, restMinutes);

    ShownWindow w;
    // The minutes are set directly and then shown, because ShowWorkTime takes its value from this
    // field. No input is sent, so the test does not wait for the window to become active.
    w.window->Controls->WorkTimeMinutes = minutes;
    w.window->Controls->ShowWorkTime();
    QCOMPARE(w.ui->LWorkTime->text(), Messages::format(Msg::WorkTimeFormat, hours, restMinutes));
    // The literal English sentence can be compared only while the built-in format is in use. With
    // another text loaded, the comparison above is the one that counts.
    if (Messages::text(Msg::WorkTimeFormat) == Messages::defaultText(Msg::WorkTimeFormat))
        QCOMPARE(w.ui->LWorkTime->text(),
            QStringLiteral("Working time: %1 hours, %2 minutes").arg(hours).arg(restMinutes));
}

// Supplies main with an application object for the widgets. The moc include after it is needed
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestSettingControls)
#include "tst_settingcontrols.moc"
