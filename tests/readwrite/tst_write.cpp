// Saving the settings on the real main window against the simulated
// controller: the bytes that reach the controller's memory, the exchange on
// the wire, the checks that keep anything from being sent, and the failures
// that drop the link. Numbers here run in a locale with a decimal point.
#include "ControllerModels.h"
#include "Messages.h"
#include "Session.h"
#include "SettingsDocument.h"
#include "SettingsFileActions.h"
#include "SettingsForm.h"
#include "WhenReceived.h"

#include <QAction>
#include <QGroupBox>
#include <QProgressBar>
#include <QtTest>

namespace
{

// Layout 2 at address 0, with what a read and a save put into normal form:
// an unknown accelerometer mode, a threshold above 127, unused filter bits,
// an unknown frequency code, both position-lamp bits and unused option bits,
// a flash current of 0 and currents between two steps.
const QByteArray unnormalisedImage = TestSupport::settingsMemory(0, 2,
    { { 3, 7 }, { 4, 200 }, { 5, 0xE9 }, { 6, 0 }, { 7, 129 }, { 8, 105 }, { 9, 0 }, { 22, 0x10 },
        { 23, 0x20 }, { 24, 0x30 }, { 25, 0 }, { 35, 0xF7 }, { 36, 0 }, { 37, 62 }, { 38, 36 } });

// A layout 1 block at address 1, with bytes of its own behind offset 35.
QByteArray layout1Image()
{
    QByteArray image = TestSupport::settingsMemory(1, 1,
        { { 3, 1 }, { 4, 50 }, { 5, 8 }, { 6, 3 }, { 7, 4 }, { 8, 110 }, { 9, 0 }, { 35, 1 } });
    image[37] = image[38] = image[39] = char(0x99);
    return image;
}

// `image` with `bytes` written from `base` + offset on.
QByteArray withFields(QByteArray image, int base, std::initializer_list<std::pair<int, int>> fields)
{
    for (const auto &[offset, byte] : fields)
        image[base + offset] = char(byte);
    return image;
}

// The write exchange of those of `fields` (offset, byte) whose bytes differ
// from `memory` at `base`: "Save" writes only the fields that differ from the
// controller's block, both bytes of the voltage (8, 9) when either differs.
QByteArray changedExchange(
    const QByteArray &memory, int base, const QList<std::pair<int, int>> &fields)
{
    const auto differs = [&](int offset) {
        for (const auto &[at, byte] : fields)
            if (at == offset)
                return quint8(memory[base + at]) != quint8(byte);
        return false;
    };
    QList<std::pair<int, int>> written;
    for (const auto &[offset, byte] : fields) {
        const bool voltage = offset == 8 || offset == 9;
        if (voltage ? differs(8) || differs(9) : differs(offset))
            written << std::pair<int, int> { base + offset, byte };
    }
    return TestSupport::writeExchange(written);
}

// A test that changed the controller's memory behind the window's back
// makes it forget the block it knows, as for a controller it has not read:
// "Save" then writes every field.
void forgetControllersBlock(MainWindow *window)
{
    window->Document->setController(SettingsImage());
}

} // namespace

class TestWrite : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void saveAfterReadChangesOnlyNormalisedBytes();
    void savesEditedSettings();
    void savesLayout1();
    void savesOnlyWhatDiffers_data();
    void savesOnlyWhatDiffers();
    void refusesToSave_data();
    void refusesToSave();
    void clickOnCheckedModeKeepsIt();
    void failedWrite_data();
    void failedWrite();
    void unplugDuringWrite();
    // Ends the application: the last test.
    void closingDuringWrite();

private:
    // Valid choices in every group, as the user makes them.
    void chooseValidSettings();
    // The choices that savesEditedSettings saves.
    void chooseEditedSettings();

    std::unique_ptr<Session> s;
};

void TestWrite::initTestCase()
{
    QCOMPARE(QLocale::system().decimalPoint(), QStringLiteral("."));
    s = std::make_unique<Session>();
    // Twice the program's own pause, as the saves of tests/files: on the
    // pseudo-terminal (tst_write_wire) the whole file then runs in seconds.
    s->replyPauseMs = 220;
    QVERIFY(s->start(unnormalisedImage));
    QVERIFY(s->waitConnected());
}

void TestWrite::cleanupTestCase()
{
    s.reset();
}

void TestWrite::chooseValidSettings()
{
    s->typeVoltage(QStringLiteral("11"));
    s->click(s->ui->RB50min);
    // The preset comes with choosing the mode anew.
    s->click(s->ui->RBAccelOff);
    s->click(s->ui->RBMidSens);
}

void TestWrite::chooseEditedSettings()
{
    Ui::MainWindow *ui = s->ui;
    // Threshold 15, low-pass 780 with high-pass choice 3, 55 flashes, S.O.S.
    // allowed and chosen for the activation, the first position lamp, 10.25 V,
    // the currents at their top, 3 steps and their top. A box is clicked
    // only when it is not as wanted yet, so that a choice made before stays.
    const auto tick = [this](QAbstractButton *box, bool wanted) {
        if (box->isChecked() != wanted)
            s->click(box);
    };
    QTest::keyClick(ui->TrackBar1, Qt::Key_Home);
    for (int i = 0; i < 15; ++i)
        QTest::keyClick(ui->TrackBar1, Qt::Key_Right);
    s->click(ui->DR1000);
    tick(ui->CBHPF, true);
    s->click(ui->RBHPc3);
    s->click(ui->RB55min);
    tick(ui->CBDisableSOS, false);
    tick(ui->CBTailLight1, true);
    QTest::keyClick(ui->CBAutoStart, Qt::Key_End);
    s->typeVoltage(QStringLiteral("10.25"));
    QTest::keyClick(ui->TB1, Qt::Key_End);
    QTest::keyClick(ui->TB2, Qt::Key_Home);
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(ui->TB2, Qt::Key_Right);
    QTest::keyClick(ui->TB3, Qt::Key_End);
}

void TestWrite::saveAfterReadChangesOnlyNormalisedBytes()
{
    QVERIFY(s->ready());
    s->sim.clearTranscript();
    s->progress.clear();
    s->click(s->ui->BWrite);
    QVERIFY(s->waitExchangeOver());
    QCOMPARE(s->messages, QStringList { Messages::text(Msg::WriteOk) });

    // Mode 7 -> 255, threshold 200 -> 127, filter bits 5..7 dropped, code 0
    // -> 1, only the second position lamp and no unused option bits, the
    // flash current's default 5 A, currents on their steps. The activation
    // byte, the voltage and the working time stay as they were.
    const QByteArray expected = withFields(unnormalisedImage, 0,
        { { 3, 255 }, { 4, 127 }, { 5, 9 }, { 6, 1 }, { 35, 6 }, { 36, 50 }, { 37, 60 },
            { 38, 35 } });
    QCOMPARE(s->sim.settingsMemory(0, 64), expected);
    // Only those eight fields are written: the activation and the voltage
    // are the controller's already. The bar moves over the fields written.
    QTRY_COMPARE(s->sim.received(),
        "V"
            + TestSupport::writeExchange({ { 3, 255 }, { 4, 127 }, { 5, 9 }, { 6, 1 }, { 35, 6 },
                { 36, 50 }, { 37, 60 }, { 38, 35 } })
            + "LX");
    QCOMPARE(s->progress, QList<int>({ 0, 12, 24, 36, 48, 60, 72, 84, 96 }));
    QVERIFY(s->idle());
}

void TestWrite::savesEditedSettings()
{
    QVERIFY(s->ready());
    Ui::MainWindow *ui = s->ui;
    s->messages.clear();

    chooseEditedSettings();
    QCOMPARE(ui->CBAutoStart->currentText(), Messages::text(Msg::Sos));

    // While the fields are written: everything that could start another
    // exchange or change a setting is disabled, and clicks do nothing.
    QStringList usableDuring;
    WhenReceived midway(s->sim, "A0005", [&] {
        for (QWidget *control : QList<QWidget *> { ui->BRead, ui->BWrite, ui->CBLang, ui->GBAutoOff,
                 ui->GBAccel, ui->GBFreq1Prog, ui->GBCurrents, ui->CBDisableSOS, ui->CBTailLight1,
                 ui->CBTailLight2, ui->CBAutoStart })
            if (control->isEnabled())
                usableDuring << control->objectName();
        if (ui->MIDefaultCurrents->isEnabled())
            usableDuring << QStringLiteral("MIDefaultCurrents");
        s->click(ui->BRead);
        s->click(ui->BWrite);
        s->click(ui->RB43min);
    });
    midway.start();

    // While "Write OK" is up, the wait window stays. The session does not
    // wait for the message: the keep-alive, when due, follows the write.
    s->window->session()->setKeepAliveInterval(100);
    QByteArray receivedWithMessage;
    bool waitShownWithMessage = false;
    s->onMessage = [&] {
        waitShownWithMessage = theWaitWindow->isVisible();
        TestSupport::wait(400);
        receivedWithMessage = s->sim.received();
        s->window->session()->setKeepAliveInterval(ControllerLink::KeepAliveMs);
    };
    const QByteArray memoryBefore = s->sim.settingsMemory(0, 64);
    s->sim.clearTranscript();
    s->progress.clear();
    s->click(ui->BWrite);
    QVERIFY(s->waitExchangeOver());
    s->onMessage = nullptr;

    QCOMPARE(s->messages, QStringList { Messages::text(Msg::WriteOk) });
    QVERIFY(waitShownWithMessage);
    QVERIFY2(usableDuring.isEmpty(), qPrintable(usableDuring.join(QLatin1Char(' '))));
    // The fields whose bytes the edits changed, whichever save came before.
    const QByteArray written = "V"
        + changedExchange(memoryBefore, 0,
            { { 3, 255 }, { 4, 79 }, { 5, 31 }, { 6, 3 }, { 7, 6 }, { 8, 102 }, { 9, 0 }, { 35, 5 },
                { 36, 65 }, { 37, 75 }, { 38, 70 } })
        + "LX";
    QVERIFY2(receivedWithMessage.startsWith(written), receivedWithMessage.constData());
    // Then only keep-alives.
    const QByteArray keepAlives = receivedWithMessage.mid(written.size());
    QCOMPARE(keepAlives, QByteArray(keepAlives.size(), 'X'));
    QCOMPARE(s->sim.settingsMemory(0, 64),
        withFields(unnormalisedImage, 0,
            { { 3, 255 }, { 4, 79 }, { 5, 31 }, { 6, 3 }, { 7, 6 }, { 8, 102 }, { 9, 0 }, { 35, 5 },
                { 36, 65 }, { 37, 75 }, { 38, 70 } }));
    // 10.25 V went in as 102 tenths, and the edit shows it so.
    QCOMPARE(ui->EValue->text(), QStringLiteral("10.2"));
    QVERIFY(ui->RBAutoOffCustom->isChecked());
    QVERIFY(ui->RB55min->isChecked());
    QVERIFY(ui->BRead->isEnabled());
    QVERIFY(ui->GBCurrents->isEnabled());
    QVERIFY(ui->MIDefaultCurrents->isEnabled());
}

void TestWrite::savesLayout1()
{
    QVERIFY(s->ready());
    Ui::MainWindow *ui = s->ui;
    s->messages.clear();
    // Another controller, with layout 1: the block is searched for first.
    const QByteArray before = layout1Image();
    s->sim.setSettingsMemory(0, before);
    s->window->session()->setSettingsBlock(0, 0);
    forgetControllersBlock(s->window);
    // The choices of the save before, also when this test runs alone.
    chooseEditedSettings();

    // A standard mode without a low-pass choice (off keeps the filters as
    // they are), and the highest voltage two bytes hold.
    s->click(ui->RBAccelCustom);
    s->click(ui->CBHPF);
    QVERIFY(!ui->CBHPF->isChecked());
    Session::uncheckAll(ui->GBDataRate);
    Session::uncheckAll(ui->GBHPF);
    s->click(ui->RBAccelOff);
    s->typeVoltage(QStringLiteral("6553.5"));

    s->sim.clearTranscript();
    s->progress.clear();
    s->click(ui->BWrite);
    QVERIFY(s->waitExchangeOver());
    QCOMPARE(s->messages, QStringList { Messages::text(Msg::WriteOk) });

    // Seven fields at their addresses from 1 on; 37 to 39 are not the block's.
    QTRY_COMPARE(s->sim.received(),
        "VA0000RRR"
            + TestSupport::writeExchange({ { 4, 0 }, { 5, 0 }, { 6, 0 }, { 7, 3 }, { 8, 6 },
                { 9, 255 }, { 10, 255 }, { 36, 5 } })
            + "LX");
    QCOMPARE(s->sim.settingsMemory(0, 64),
        withFields(before, 1,
            { { 3, 0 }, { 4, 0 }, { 5, 0 }, { 6, 3 }, { 7, 6 }, { 8, 255 }, { 9, 255 },
                { 35, 5 } }));
    QCOMPARE(s->progress, QList<int>({ 0, 14, 28, 42, 56, 70, 84, 98 }));
    QVERIFY(s->idle());
}

// A block as the window stores it (medium sensitivity with its preset, 50
// flashes, S.O.S., 10.5 V, no option, the default currents): read and saved
// unedited, it changes nothing.
const QByteArray normalImage = TestSupport::settingsMemory(0, 2,
    { { 3, 2 }, { 4, 127 }, { 5, 20 }, { 6, 2 }, { 7, 6 }, { 8, 105 }, { 9, 0 }, { 22, 5 },
        { 35, 0 }, { 36, 50 }, { 37, 60 }, { 38, 35 } });

void TestWrite::savesOnlyWhatDiffers_data()
{
    QTest::addColumn<int>("edits"); // how many settings are edited: 0, 1, 3 or all
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<QByteArray>("memory");
    QTest::newRow("nothing") << 0 << QByteArray() << normalImage;
    QTest::newRow("one") << 1 << "V" + TestSupport::writeExchange({ { 6, 3 } }) + "LX"
                         << withFields(normalImage, 0, { { 6, 3 } });
    QTest::newRow("three") << 3
                           << "V"
            + TestSupport::writeExchange({ { 6, 3 }, { 8, 110 }, { 9, 0 }, { 38, 70 } }) + "LX"
                           << withFields(normalImage, 0, { { 6, 3 }, { 8, 110 }, { 38, 70 } });
    // Every field, in writing order, as a full save writes them.
    QTest::newRow("all") << 99
                         << "V"
            + TestSupport::writeExchange({ { 3, 255 }, { 4, 0 }, { 5, 31 }, { 6, 3 }, { 7, 0 },
                { 8, 110 }, { 9, 0 }, { 35, 1 }, { 36, 65 }, { 37, 130 }, { 38, 70 } })
            + "LX"
                         << withFields(normalImage, 0,
                                { { 3, 255 }, { 4, 0 }, { 5, 31 }, { 6, 3 }, { 7, 0 }, { 8, 110 },
                                    { 35, 1 }, { 36, 65 }, { 37, 130 }, { 38, 70 } });
}

void TestWrite::savesOnlyWhatDiffers()
{
    QFETCH(int, edits);
    QFETCH(QByteArray, wire);
    QFETCH(QByteArray, memory);
    QVERIFY(s->ready());
    Ui::MainWindow *ui = s->ui;
    s->sim.setSettingsMemory(0, normalImage);
    s->window->session()->setSettingsBlock(0, 2);
    s->click(ui->BRead);
    QVERIFY(s->waitExchangeOver());
    QTRY_COMPARE(s->window->Document->differing(), QStringList());

    if (edits == 1 || edits == 3)
        s->click(ui->RB55min);
    if (edits == 3) {
        s->typeVoltage(QStringLiteral("11"));
        QTest::keyClick(ui->TB3, Qt::Key_End);
    }
    if (edits > 3) {
        s->click(ui->RBAccelCustom);
        QTest::keyClick(ui->TrackBar1, Qt::Key_Home);
        s->click(ui->DR1000);
        s->click(ui->RBHPc3);
        s->click(ui->RB55min);
        s->click(ui->CBTailLight1);
        QTest::keyClick(ui->CBAutoStart, Qt::Key_Home);
        s->typeVoltage(QStringLiteral("11"));
        for (QSlider *bar : { ui->TB1, ui->TB2, ui->TB3 })
            QTest::keyClick(bar, Qt::Key_End);
    }

    s->messages.clear();
    s->sim.clearTranscript();
    s->click(ui->BWrite);
    QVERIFY(s->waitExchangeOver());
    QTRY_COMPARE(s->messages,
        QStringList { edits == 0 ? QStringLiteral("The controller already holds these settings.")
                                 : Messages::text(Msg::WriteOk) });
    QTRY_COMPARE(s->sim.received(), wire);
    QCOMPARE(s->sim.settingsMemory(0, 64), memory);
    // The block is known again from the read-backs: nothing differs.
    QTRY_COMPARE(s->window->Document->differing(), QStringList());
}

void TestWrite::refusesToSave_data()
{
    QTest::addColumn<QStringList>("unchecked"); // groups left without a choice
    QTest::addColumn<bool>("custom"); // the non-standard accelerometer mode
    QTest::addColumn<bool>("highPass");
    QTest::addColumn<QString>("voltage");
    QTest::addColumn<QString>("message");

    // Each row also has the problems that are checked later: the first one
    // is reported.
    const QString range = SettingsForm::VoltageRangeMessage(QLocale::system());
    QTest::newRow("automatic deactivation") << QStringList { "GBAutoOff", "GBFreq1Prog",
        "GBAccel" } << false << true << "12" << Messages::text(Msg::Chose1OfAutoOff);
    QTest::newRow("frequency") << QStringList { "GBFreq1Prog", "GBAccel" } << false << true << "-5"
                               << Messages::text(Msg::Chose1OfFreq1Program);
    QTest::newRow("accelerometer")
        << QStringList { "GBAccel" } << false << true << "-5" << Messages::text(Msg::Chose1OfAccel);
    QTest::newRow("low-pass, non-standard mode") << QStringList { "GBDataRate",
        "GBHPF" } << true << true << "-5" << Messages::text(Msg::Chose1OfDataRate);
    QTest::newRow("high-pass, non-standard mode")
        << QStringList { "GBHPF" } << true << true << "-5" << Messages::text(Msg::Chose1OfHpf);
    QTest::newRow("negative voltage") << QStringList() << true << false << "-0.1" << range;
    QTest::newRow("voltage above 6553.5 V") << QStringList() << false << true << "6553.6" << range;
}

void TestWrite::refusesToSave()
{
    QFETCH(QStringList, unchecked);
    QFETCH(bool, custom);
    QFETCH(bool, highPass);
    QFETCH(QString, voltage);
    QFETCH(QString, message);
    QVERIFY(s->ready());
    Ui::MainWindow *ui = s->ui;

    chooseValidSettings();
    s->click(ui->RBAccelCustom);
    s->click(ui->DR100);
    if (ui->CBHPF->isChecked() != highPass)
        s->click(ui->CBHPF);
    if (highPass)
        s->click(ui->RBHPc2);
    if (!custom)
        s->click(ui->RBMidSens);
    s->typeVoltage(voltage);
    for (const QString &group : unchecked)
        Session::uncheckAll(s->window->findChild<QWidget *>(group));

    s->messages.clear();
    s->progress.clear();
    s->sim.clearTranscript();
    s->click(ui->BWrite);
    QTRY_COMPARE(s->messages, QStringList { message });
    // Nothing sent, no wait window, the link as it was.
    TestSupport::wait(50);
    QCOMPARE(s->sim.received(), QByteArray());
    QVERIFY(s->progress.isEmpty());
    QVERIFY(s->idle());
    QCOMPARE(ui->EValue->text(), voltage);
}

void TestWrite::clickOnCheckedModeKeepsIt()
{
    // Otherwise "Save" would find no mode checked. The mode buttons share
    // their group box with the panel's filter choices, which stay as chosen.
    Ui::MainWindow *ui = s->ui;
    s->click(ui->RBAccelCustom);
    s->click(ui->DR100);
    s->click(ui->RBAccelCustom);
    QVERIFY(ui->RBAccelCustom->isChecked());
    QVERIFY(ui->DR100->isChecked());
    s->click(ui->RBAccelOff);
    s->click(ui->RBAccelOff);
    QVERIFY(ui->RBAccelOff->isChecked());
    QVERIFY(!ui->RBAccelCustom->isChecked());
    QVERIFY(ui->DR100->isChecked());
}

void TestWrite::failedWrite_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("newFields"); // fields stored before the failure

    QTest::newRow("third store unanswered") << 0 << 2;
    QTest::newRow("wrong read-back of the fourth field") << 1 << 4;
}

void TestWrite::failedWrite()
{
    QFETCH(int, fault);
    QFETCH(int, newFields);
    QVERIFY(s->ready());
    const int base = s->window->session()->settingsBase();
    const int fields = s->window->session()->settingsLayout() >= 2 ? 10 : 7;
    // Medium sensitivity, threshold 24 and filter 20 by its preset, 50 flashes,
    // 11 V, where the controller holds other values (the voltage too, so that
    // the block after the failure differs from the save whatever came before).
    chooseValidSettings();
    const QList<std::pair<int, int>> written = { { 3, 2 }, { 4, 127 }, { 5, 20 }, { 6, 2 } };
    const QByteArray before = withFields(s->sim.settingsMemory(0, 64), base,
        { { 3, 1 }, { 4, 50 }, { 5, 8 }, { 6, 3 }, { 8, 99 }, { 9, 0 } });
    s->sim.setSettingsMemory(0, before);
    forgetControllersBlock(s->window);
    if (fault == 0)
        s->sim.setSilentAfter("UW", 2);
    else
        s->sim.setWrongReadBackAt(base + 6);

    s->messages.clear();
    s->sim.clearTranscript();
    s->click(s->ui->BWrite);
    QVERIFY(s->waitExchangeOver());

    // The message names what was stored (and verified) and what was not.
    const QList<int> order = { 3, 4, 5, 6, 7, 8, 35, 36, 37, 38 };
    const int verified = fault == 0 ? newFields : newFields - 1;
    QCOMPARE(s->messages,
        QStringList { s->window->FileActions->WriteFailureText(Messages::text(Msg::ErrorWriting),
            order.mid(0, verified), order.mid(verified, fields - verified)) });
    QVERIFY(s->messages.first().startsWith(Messages::text(Msg::ErrorWriting) + QLatin1Char('\n')));
    QByteArray expected = before;
    for (int i = 0; i < newFields; ++i)
        expected[base + written[i].first] = char(written[i].second);
    QCOMPARE(s->sim.settingsMemory(0, 64), expected);
    QVERIFY(!s->sim.received().contains('L'));
    QVERIFY(!s->sim.received().contains('X'));
    // Dropped: the bare title, the port closed.
    QCOMPARE(s->window->windowTitle(), ModelTitle());
    QVERIFY(!s->window->session()->isLinkActive());

    // Healthy again, the controller is found and read once more.
    s->sim.setSilentAfter("UW", -1);
    s->sim.setWrongReadBackAt(-1);
    s->messages.clear();
    const int questions = s->unfinishedQuestions;
    QVERIFY(s->waitConnected(s->connections + 1));
    QVERIFY(s->messages.isEmpty());
    // The block differs from what was being saved: finishing it is offered
    // (and declined here).
    QTRY_COMPARE(s->unfinishedQuestions, questions + 1);
}

void TestWrite::unplugDuringWrite()
{
    QVERIFY(s->ready());
    chooseValidSettings();
    // A write of every field, whatever the controller holds.
    forgetControllersBlock(s->window);
    s->messages.clear();
    const int connectionsBefore = s->connections;
    WhenReceived midway(
        s->sim, "UW",
        [&] {
            s->sim.unplug();
            TestSupport::after(300, [&] { s->sim.replug(); });
        },
        2);
    midway.start();
    s->sim.clearTranscript();
    s->click(s->ui->BWrite);
    QVERIFY(s->waitExchangeOver());
    QCOMPARE(s->messages.size(), 1);
    const QString failure = s->messages.first();
    QVERIFY2(failure.startsWith(Messages::text(Msg::ErrorWriting) + QLatin1Char('\n')),
        qPrintable(failure));

    // Plugged back in, it is found and read again without any action.
    QVERIFY(s->waitConnected(connectionsBefore + 1));
    QCOMPARE(s->messages, QStringList { failure });
    QVERIFY(s->window->windowTitle().endsWith(QLatin1String(" SN: BADCFE012AFF")));
    QVERIFY(s->sim.received().contains("GG"));
}

void TestWrite::closingDuringWrite()
{
    QVERIFY(s->ready());
    chooseValidSettings();
    MainWindow *window = s->window;
    // A write of every field, whatever the controller holds.
    forgetControllersBlock(window);
    // Every byte of the block's layout: eight, or eleven with the currents.
    const int bytes = window->session()->settingsLayout() == 2 ? 11 : 8;
    QList<int> bar;
    QObject::connect(theWaitWindow->ProgressBar1, &QProgressBar::valueChanged,
        [&bar](int position) { bar << position; });
    bool closeRefused = false;
    WhenReceived midway(s->sim, "A0005", [&] { closeRefused = !window->close(); });
    QTimer::singleShot(0, window, [&] {
        s->sim.clearTranscript();
        midway.start();
        s->click(s->ui->BWrite);
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(3); });
    watchdog.start(60000);

    // The write runs to its end, "L" included, and only then does the
    // session stop and the application end.
    QCOMPARE(TestSupport::exec(), 0);
    QVERIFY(closeRefused);
    const QByteArray received = s->sim.received();
    QVERIFY2(received.endsWith("LX"), received.constData());
    QCOMPARE(int(received.count("UW")), bytes);
    // The wait window showed the write to its end (layout 1 ends at 98).
    QVERIFY(bar.contains(bytes == 11 ? 100 : 98));
    QVERIFY(window->session()->isStopped());
    QVERIFY(!window->isVisible());
    QVERIFY(!s->sim.portOpenByHost());
}

QTEST_MAIN(TestWrite)
#include "tst_write.moc"
