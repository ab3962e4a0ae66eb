/*
 * Runs the application's windows in the test's own process against a simulated controller, with
 * random settings in its memory and random edits at its controls. Starting fills the memory and
 * publishes the port in the environment before the windows are created; a restart replaces the
 * windows but keeps the simulator and its memory. An event filter on the whole application records
 * messages and answers the questions, so that no modal window holds up a run. The waiting methods
 * tell when an exchange has ended, after which the controls can be compared with the memory byte
 * for byte.
 */
#include "SoakRig.h"

#include "WireFixtures.h"

#include "ControlTag.h"
#include "ControllerLink.h"
#include "QuestionWindow.h"
#include "SettingsControls.h"
#include "SettingsForm.h"
#include "SettingsMap.h"
#include "VirtualTime.h"
#include "WaitUntil.h"
#include "ui_main.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTimer>

using namespace SettingsMap;

namespace
{

// Goes from the last byte to the first, so the first ends up lowest: 2C 01 gives 1, then 1 * 256 +
// 44 = 300. The cast to quint8 keeps bytes from 80 up from being sign-extended over the higher
// ones. No bytes give 0.
quint32 littleEndian(const QByteArray &bytes)
{
    quint32 value = 0;
    for (int i = bytes.size() - 1; i >= 0; --i)
        value = (value << 8) | quint8(bytes.at(i));
    return value;
}

// The inverse of littleEndian: 300 in two bytes is 2C 01. Bits beyond the width are dropped, and
// the width must not exceed 4, the size of the value being shifted.
QByteArray littleEndianBytes(quint32 value, int width)
{
    QByteArray bytes;
    for (int i = 0; i < width; ++i)
        bytes.append(char((value >> (8 * i)) & 0xFF));
    return bytes;
}

} // namespace

// At wire speed the simulator gets a path inside the temporary folder, so dir has to be
// constructed before sim; otherwise it gets the virtual clock.
SoakRig::SoakRig(std::mt19937 &random)
#ifdef QUELLIN_WIRE_SPEED
    : sim(dir.filePath(QStringLiteral("controller")))
#else
    : sim(TestSupport::useVirtualClock())
#endif
    , random(random)
{
    // The serial number "BADCFE012AFF".
    sim.setIdMemory(14, QByteArrayLiteral("ABCDEF"));
    // These three bytes are the serial number's last six digits, 012AFF. The first six are stored
    // as characters and appear swapped in pairs: AB, CD, EF become BA, DC, FE.
    sim.setIdMemory(21, QByteArray("\x01\x2a\xff", 3));
}

SoakRig::~SoakRig()
{
    // The window's port closes before the controller goes.
    app.reset();
    sim.stop();
}

// False means that the folder or the simulator failed; no window has been created then, so the
// methods that use the window must not be called.
bool SoakRig::start(int blockBase)
{
    base = blockBase;
    // A pattern that never holds the marker, then the block header.
    sim.setSettingsMemory(0, TestSupport::settingsMemory(base, 2));
    if (!dir.isValid() || !sim.start())
        return false;
    storeRandomSettings();
    // Has to precede the creation of the windows. It stays set for the process, which is why
    // restartApplication need not repeat it.
    qputenv("QUELLIN_PORTS", sim.portPath().toLocal8Bit());
    createApplication();
    return true;
}

// Also runs on every restart. Installing the same filter again does not double it, as Qt only
// moves it to the front.
void SoakRig::createApplication()
{
    app = std::make_unique<AppWindows>();
    window = app->main.get();
    // Sees the message window's events as well: a filter of its own besides
    // would take every message in twice.
    qApp->installEventFilter(this);
    // Counts title changes that leave a serial number in the title. The counter belongs to the rig
    // and so goes on across restarts.
    QObject::connect(window, &QWidget::windowTitleChanged, this, [this](const QString &title) {
        if (title.contains(QLatin1String(" SN: ")))
            ++connections;
    });
    window->show();
}

// The old windows are gone before the new ones are built, since both use the same port. The
// pointer is cleared in between because it does not own the window, and connectedAndIdle tests it
// for null.
void SoakRig::restartApplication()
{
    app.reset();
    window = nullptr;
    createApplication();
}

// Answers are clicked from a zero timer, not here: during the Show event the window is still
// opening, and the click should come once the event loop runs again. Each timer is tied to its
// window and lapses if that is destroyed first. Returning false lets every event go on to its
// receiver.
bool SoakRig::eventFilter(QObject *watched, QEvent *event)
{
    // A save cut off by a fault is not finished: the controls keep showing
    // the controller's settings, as after any read.
    if (event->type() == QEvent::Show
        && watched->objectName() == QLatin1String("UnfinishedSaveQuestion")) {
        auto *question = qobject_cast<QuestionWindow *>(watched);
        QTimer::singleShot(0, question,
            [question] { question->answers()->button(QDialogButtonBox::No)->click(); });
    }
    // Edits that a fault kept from being saved give way to a read: the
    // controls show the controller's settings, which the soak checks.
    if (event->type() == QEvent::Show && watched->objectName() == QLatin1String("EditsQuestion")) {
        auto *question = qobject_cast<QuestionWindow *>(watched);
        QTimer::singleShot(0, question, [question] {
            question->findChild<QPushButton *>(QStringLiteral("ReplaceEdits"))->click();
        });
    }
    if (watched == theMessageWindow && event->type() == QEvent::Show) {
        const QString text = theMessageWindow->LError->text();
        // The running number tells apart two messages with the same text.
        messages.append({ ++messageSerial, text });
        // Called while the message is still being shown, before its OK is clicked.
        if (onMessage)
            onMessage(text);
        // Checks again when the timer fires, as the message may have been closed in the meantime.
        QTimer::singleShot(0, theMessageWindow, [] {
            if (theMessageWindow && theMessageWindow->isVisible())
                theMessageWindow->BOk->click();
        });
    }
    return false;
}

// Puts every fault switch this rig clears back to its neutral value. A new kind of fault needs a
// line here too, or it carries over into the next step of a soak.
void SoakRig::clearFaults()
{
    sim.setSilent(false);
    sim.setReplyDelayMs(0);
    sim.setStrayByteAfterEcho(false);
    sim.setWrongReadBackAt(-1);
    sim.setSilentAfter(QByteArray(), -1);
}

// Stricter than waitExchangeOver: it also wants a serial number in the title, an active link and
// the keep-alive running. The null test comes first, as the window is absent before the start and
// during a restart.
bool SoakRig::connectedAndIdle() const
{
    return window && window->windowTitle().contains(QLatin1String(" SN: "))
        && window->session()->isLinkActive() && !window->ExchangeRunning()
        && window->session()->keepAliveActive() && !theWaitWindow->isVisible()
        && !QApplication::activeModalWidget();
}

// Does not ask for a connection, so an exchange that ended in an error counts as over as well. A
// message still on screen does not: the event filter must have dismissed it first.
bool SoakRig::waitExchangeOver(int timeoutMs)
{
    return TestSupport::waitUntil(
        [this] {
            return !window->ExchangeRunning() && !window->session()->isExchangeRunning()
                && !theWaitWindow->isVisible() && !QApplication::activeModalWidget();
        },
        timeoutMs);
}

// Shows how long the event loop keeps a due timer waiting, in milliseconds, or -1 if it did not
// fire within the limit.
qint64 SoakRig::zeroTimerLatency(int limitMs)
{
    QElapsedTimer clock;
    clock.start();
    qint64 firedAfter = -1;
    // Declared last and so destroyed first: if the wait times out, the timer goes with it and
    // cannot write to variables that no longer exist.
    QObject context;
    QTimer::singleShot(0, &context, [&] { firedAfter = clock.elapsed(); });
    TestSupport::waitUntil([&] { return firedAfter >= 0; }, limitMs);
    return firedAfter;
}

// An empty list means agreement. Meant for a moment without an exchange, when neither side is
// changing.
QStringList SoakRig::controlsVersusMemory() const
{
    QStringList differences;
    for (const SettingsMap::WriteField &field : SettingsMap::WriteTable) {
        quint32 encoded = 0;
        const quint32 stored = littleEndian(sim.settingsMemory(base + field.offset, field.width));
        // A control without a valid value is reported as such; the encoded number is not used
        // then.
        if (!window->Form->Encode(field.offset, &encoded))
            differences << QStringLiteral("offset %1: controls hold no value, memory %2")
                               .arg(field.offset)
                               .arg(stored);
        else if (encoded != stored)
            differences << QStringLiteral("offset %1: controls %2, memory %3")
                               .arg(field.offset)
                               .arg(encoded)
                               .arg(stored);
    }
    // The work time is compared apart, from the number the controls hold, not through Encode.
    const quint32 minutes = littleEndian(sim.settingsMemory(base + OffsetWorkTime, 4));
    if (window->Controls->WorkTimeMinutes != minutes)
        differences << QStringLiteral("offset 22: controls %1, memory %2")
                           .arg(window->Controls->WorkTimeMinutes)
                           .arg(minutes);
    return differences;
}

// Stores only values that the controls can represent, so that a later difference does not come
// from the data itself.
void SoakRig::storeRandomSettings()
{
    const int modes[] = { AccelOff, AccelHighSens, AccelMidSens, AccelLowSens, AccelCustom };
    // The two lamps exclude each other. With even picks, one in three sets the first, and half of
    // the remaining two thirds the second, so first, second and neither are equally likely.
    const bool tailLight1 = pick(3) == 1;
    const bool tailLight2 = !tailLight1 && pick(2) == 1;
    const OptionBits options { tailLight1, tailLight2, pick(2) == 1, pick(2) == 1 };
    const bool disableSos = pick(2) == 1;
    // The functions that the activation list offers with these options.
    const QList<ActivationChoice> choices
        = ActivationChoices(disableSos, options.onlyNaviLights, tailLight1, tailLight2);
    // One time in four the whole range is used; otherwise the value stays below 40 V, at 0 to 399
    // tenths.
    const int tenths = pick(4) == 0 ? pick(int(MaxVoltageTenths) + 1) : pick(400);
    const quint32 minutes = quint32(pick(10000000));

    const std::pair<int, quint32> fields[] = {
        { OffsetAccelMode, quint32(modes[pick(5)]) },
        { OffsetThreshold, quint32(ThresholdStoredFromPosition(pick(ThresholdMaxPosition + 1))) },
        { OffsetFilter, quint32(EncodeFilterByte(8 * pick(4), pick(2) == 1, pick(4))) },
        { OffsetFreq1, quint32(1 + pick(3)) },
        { OffsetActivation,
            quint32(EncodeActivationByte(choices[pick(int(choices.size()))].code, disableSos)) },
        { OffsetVoltage, quint32(tenths) },
        { OffsetWorkTime, minutes },
        { OffsetOptions, quint32(EncodeOptionBits(options)) },
        { OffsetCurrent1, quint32(CurrentStoredFromPosition(0, pick(CurrentBarMax(0) + 1))) },
        { OffsetCurrent2, quint32(CurrentStoredFromPosition(1, pick(CurrentBarMax(1) + 1))) },
        { OffsetCurrent3, quint32(CurrentStoredFromPosition(2, pick(CurrentBarMax(2) + 1))) },
    };
    // The width comes from the settings table, with one byte for an offset not found there. A
    // voltage of 300 tenths in a two-byte field is thus written as 2C 01.
    for (const auto &[offset, value] : fields) {
        int width = 1;
        for (const SettingsField &field : SettingsTable)
            if (field.offset == offset)
                width = field.width;
        sim.setSettingsMemory(base + offset, littleEndianBytes(value, width));
    }
}

void SoakRig::click(QWidget *widget)
{
    ClickControl(widget);
}

void SoakRig::typeVoltage(const QString &text)
{
    Ui::MainWindow *ui = window->ui.get();
    // On the test platform a message window that closed stays the active
    // window, unlike on a desktop.
    window->activateWindow();
    TestSupport::waitUntil([this] { return QApplication::activeWindow() == window; }, 2000);
    click(ui->EValue);
    // Selecting everything makes the typed text replace the old. Typing an empty text would send
    // no key and leave the old value, hence Delete. The focus stays in the field afterwards.
    QTest::keyClick(ui->EValue, Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty())
        QTest::keyClick(ui->EValue, Qt::Key_Delete);
    else
        QTest::keyClicks(ui->EValue, text);
}

void SoakRig::uncheckAll(QWidget *group)
{
    UncheckAll(group);
}

// Returns what was done, for a failure report. The list can be shorter than count: a round whose
// controls are hidden or disabled, or that only moves the focus, adds nothing.
QStringList SoakRig::editControls(int count)
{
    Ui::MainWindow *ui = window->ui.get();
    auto usable = [this](QWidget *w) { return w->isVisibleTo(window) && w->isEnabled(); };
    // Filtered anew in each round, because an earlier edit may have shown, hidden, enabled or
    // disabled other controls.
    auto usableOf = [&](const QList<QWidget *> &candidates) {
        QList<QWidget *> chosen;
        for (QWidget *w : candidates)
            if (usable(w))
                chosen << w;
        return chosen;
    };
    // One direction is drawn for all the presses. A combo box gets Up or Down in place of Left or
    // Right. Presses at the end of the range change nothing, so callers log the value reached, not
    // the number of presses.
    auto press = [&](QWidget *w, int times) {
        w->setFocus(Qt::OtherFocusReason);
        const Qt::Key key = pick(2) ? Qt::Key_Right : Qt::Key_Left;
        for (int i = 0; i < times; ++i)
            QTest::keyClick(w,
                qobject_cast<QComboBox *>(w) ? (key == Qt::Key_Right ? Qt::Key_Down : Qt::Key_Up)
                                             : key);
    };

    QStringList done;
    for (int edit = 0; edit < count; ++edit) {
        QList<QWidget *> buttons;
        switch (pick(9)) {
        case 0:
            buttons = usableOf({ ui->RBAccelOff, ui->RBHighSens, ui->RBMidSens, ui->RBLowSens,
                ui->RBAccelCustom });
            break;
        case 1:
            buttons = usableOf({ ui->DR50, ui->DR100, ui->DR400, ui->DR1000, ui->CBHPF, ui->RBHPc0,
                ui->RBHPc1, ui->RBHPc2, ui->RBHPc3 });
            break;
        case 2:
            buttons = usableOf({ ui->RB43min, ui->RB50min, ui->RB55min });
            break;
        case 3:
            buttons = usableOf({ ui->RBAutoOffOff, ui->RB105, ui->RB110, ui->RB135, ui->RB220 });
            break;
        case 4:
            buttons = usableOf({ ui->CBDisableSOS, ui->CBTailLight1, ui->CBTailLight2 });
            break;
        case 5: {
            // Volts with the user's separator; now and then no number at all,
            // which counts as 0.
            const int tenths = pick(600);
            // Built from whole numbers: 105 gives "10", the separator and "5". The separator is
            // the system's, so the field sees what a user there would type.
            QString text = QString::number(tenths / 10) + QLocale::system().decimalPoint()
                + QString::number(tenths % 10);
            if (pick(8) == 0)
                text = pick(2) ? QStringLiteral("abc") : QString();
            if (usable(ui->EValue)) {
                typeVoltage(text);
                done << QStringLiteral("EValue:'%1'").arg(text);
            }
            continue;
        }
        case 6: {
            const QList<QWidget *> sliders = usableOf({ ui->TrackBar1, ui->TB1, ui->TB2, ui->TB3 });
            if (!sliders.isEmpty()) {
                QWidget *slider = sliders.at(pick(int(sliders.size())));
                const int times = 1 + pick(6);
                press(slider, times);
                done << QStringLiteral("%1:%2")
                            .arg(slider->objectName())
                            .arg(static_cast<QSlider *>(slider)->value());
            }
            continue;
        }
        case 7:
            if (usable(ui->CBAutoStart)) {
                press(ui->CBAutoStart, 1 + pick(3));
                done << QStringLiteral("CBAutoStart:%1").arg(ui->CBAutoStart->currentIndex());
            }
            continue;
        default:
            // The user leaves the voltage edit or clicks elsewhere.
            ui->BRead->setFocus(Qt::OtherFocusReason);
            continue;
        }
        // Must come before the pick below, which needs at least one button to choose from.
        if (buttons.isEmpty())
            continue;
        QWidget *button = buttons.at(pick(int(buttons.size())));
        click(button);
        done << button->objectName();
    }
    return done;
}
