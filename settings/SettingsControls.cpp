#include "SettingsControls.h"

#include "ControlTag.h"
#include "ControllerModels.h"
#include "Messages.h"
#include "SettingsMap.h"
#include "SettingsRules.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QStringList>

using namespace SettingsMap;

namespace
{

// The widest text a current label is sized for, whatever the locale.
const QString CurrentSampleText = QStringLiteral("8,88A");

// The first button whose Tag is `tag` is selected; the others follow by the
// radio behaviour of their group.
template <class Buttons> void SelectByTag(const Buttons &buttons, int tag)
{
    for (QRadioButton *button : buttons) {
        if (Tag(button) == tag) {
            button->setChecked(true);
            return;
        }
    }
}

} // namespace

// The window is this object's parent, set before any control is bound.
template <class Control> Control *SettingsControls::Bind(const char *name)
{
    auto *control = parent()->findChild<Control *>(QLatin1String(name));
    if (!control)
        qFatal("The main window has no control %s", name);
    connect(control, &QObject::destroyed, this, [this] { bound = false; });
    return control;
}

SettingsControls::SettingsControls(QWidget *window, int modelKind)
    : QObject(window)
    , EValue(Bind<QLineEdit>("EValue"))
    , RBAutoOffOff(Bind<QRadioButton>("RBAutoOffOff"))
    , RBAutoOffCustom(Bind<QRadioButton>("RBAutoOffCustom"))
    , GBAutoOff(Bind<QGroupBox>("GBAutoOff"))
    , autoOffButtons { RBAutoOffOff, Bind<QRadioButton>("RB105"), Bind<QRadioButton>("RB110"),
        Bind<QRadioButton>("RB135"), Bind<QRadioButton>("RB220") }
    , GBAccel(Bind<QGroupBox>("GBAccel"))
    , RBAccelCustom(Bind<QRadioButton>("RBAccelCustom"))
    , accelButtons { Bind<QRadioButton>("RBAccelOff"), Bind<QRadioButton>("RBHighSens"),
        Bind<QRadioButton>("RBMidSens"), Bind<QRadioButton>("RBLowSens"), RBAccelCustom }
    , PanelAccCustom(Bind<QWidget>("PanelAccCustom"))
    , TrackBar1(Bind<QSlider>("TrackBar1"))
    , LValueG(Bind<QLabel>("LValueG"))
    , GBDataRate(Bind<QGroupBox>("GBDataRate"))
    , dataRateButtons { Bind<QRadioButton>("DR50"), Bind<QRadioButton>("DR100"),
        Bind<QRadioButton>("DR400"), Bind<QRadioButton>("DR1000") }
    , CBHPF(Bind<QCheckBox>("CBHPF"))
    , GBHPF(Bind<QGroupBox>("GBHPF"))
    , hpfButtons { Bind<QRadioButton>("RBHPc0"), Bind<QRadioButton>("RBHPc1"),
        Bind<QRadioButton>("RBHPc2"), Bind<QRadioButton>("RBHPc3") }
    , GBFreq1Prog(Bind<QGroupBox>("GBFreq1Prog"))
    , freq1Buttons { Bind<QRadioButton>("RB43min"), Bind<QRadioButton>("RB50min"),
        Bind<QRadioButton>("RB55min") }
    , CBDisableSOS(Bind<QCheckBox>("CBDisableSOS"))
    , CBOnlyNaviLights(Bind<QCheckBox>("CBOnlyNaviLights"))
    , CBTailLight1(Bind<QCheckBox>("CBTailLight1"))
    , CBTailLight2(Bind<QCheckBox>("CBTailLight2"))
    , CBGroundConnected(Bind<QCheckBox>("CBGroundConnected"))
    , CBAutoStart(Bind<QComboBox>("CBAutoStart"))
    , currentBars { Bind<QSlider>("TB1"), Bind<QSlider>("TB2"), Bind<QSlider>("TB3") }
    , currentLabels { Bind<QLabel>("Lvalue1"), Bind<QLabel>("Lvalue2"), Bind<QLabel>("Lvalue3") }
    , MIDefaultCurrents(Bind<QAction>("MIDefaultCurrents"))
    , LWorkTime(Bind<QLabel>("LWorkTime"))
    , modelKind(modelKind)
{
    // toggled and valueChanged come for the user's edits and for changes made
    // from code alike, and only when the state really changes.
    for (QRadioButton *button : autoOffButtons)
        connect(button, &QAbstractButton::toggled, this, [this, button] { RBXXXChange(button); });
    connect(EValue, &QLineEdit::textChanged, this, &SettingsControls::EValueChange);
    // Leaving the edit: a focus change, not the end of an edit (Return).
    EValue->installEventFilter(this);

    for (QRadioButton *button : accelButtons)
        connect(button, &QAbstractButton::toggled, this, [this, button] { RBAccelChange(button); });
    // One position per stored threshold of the model.
    TrackBar1->setMaximum(int(SettingsRules::thresholdValues().size()) - 1);
    connect(TrackBar1, &QSlider::valueChanged, this, &SettingsControls::TrackBar1Change);
    for (QRadioButton *button : dataRateButtons)
        connect(
            button, &QAbstractButton::toggled, this, [this, button] { DataRateChange(button); });
    connect(CBHPF, &QAbstractButton::toggled, this, &SettingsControls::CBHPFChange);

    for (QCheckBox *box :
        { CBDisableSOS, CBTailLight1, CBTailLight2, CBGroundConnected, CBOnlyNaviLights })
        connect(box, &QAbstractButton::toggled, this, [this, box] { CBDisableSOSChange(box); });

    connect(currentBars[0], &QSlider::valueChanged, this, &SettingsControls::TB1Change);
    connect(currentBars[1], &QSlider::valueChanged, this, &SettingsControls::TB2Change);
    connect(currentBars[2], &QSlider::valueChanged, this, &SettingsControls::TB3Change);
    connect(
        MIDefaultCurrents, &QAction::triggered, this, &SettingsControls::MIDefaultCurrentsClick);
}

bool SettingsControls::eventFilter(QObject *watched, QEvent *event)
{
    if (bound && watched == EValue && event->type() == QEvent::FocusOut) {
        // Another window coming to the front, or a context menu, takes the
        // focus only for a while: the edit gets it back and has not been left.
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            EValueExit();
    }
    return QObject::eventFilter(watched, event);
}

// ---- Cut-off voltage ---------------------------------------------------------

void SettingsControls::RBXXXChange(QRadioButton *sender)
{
    if (!sender->isChecked())
        return;
    // The user is typing, and the edit has chosen this button.
    if (EValue->hasFocus())
        return;
    // The edit's own reaction to this text selects this same button, which
    // is selected already: nothing follows.
    EValue->setText(VoltageTextFromTenths(Tag(sender), NumberLocale()));
}

void SettingsControls::EValueChange()
{
    SelectVoltageButton(VoltageTenthsFromText(EValue->text(), NumberLocale()));
}

void SettingsControls::SelectVoltageButton(qint64 tenths)
{
    if (tenths >= 0) {
        for (QRadioButton *button : autoOffButtons) {
            if (Tag(button) == tenths) {
                button->setChecked(true);
                return;
            }
        }
    }
    RBAutoOffCustom->setChecked(true);
}

void SettingsControls::EValueExit()
{
    if (RBAutoOffOff->isChecked()) {
        EValue->setText(QStringLiteral("0"));
        return;
    }
    const QString text = EValue->text();
    if (text.isEmpty())
        return;
    const QLocale locale = NumberLocale();
    EValue->setText(VoltageTextFromTenths(VoltageTenthsFromText(text, locale), locale));
}

// ---- Accelerometer -----------------------------------------------------------

void SettingsControls::RBAccelChange(QRadioButton *sender)
{
    if (!sender->isChecked())
        return;
    // The standard modes are presets of the panel's controls: they stay in
    // the hidden panel, so that saving stores them.
    const AccelPreset *preset = AccelPresetFor(Tag(sender));
    PanelAccCustom->setVisible(!preset);
    if (!preset) {
        SetupThresholdLabel();
        return;
    }
    TrackBar1->setValue(preset->thresholdPosition);
    if (preset->setsFilters) {
        SelectByTag(dataRateButtons, preset->lowPassTag);
        CBHPF->setChecked(preset->highPassOn);
        SelectByTag(hpfButtons, preset->highPassTag);
    }
}

void SettingsControls::TrackBar1Change()
{
    LValueG->setText(ThresholdLabelText(TrackBar1->value()));
}

void SettingsControls::SetupThresholdLabel()
{
    // The word "Off" of the current language sets the label's least width,
    // so the track bar beside it does not move as the text changes.
    LValueG->setMinimumWidth(40);
    LValueG->setText(Messages::text(Msg::TresholdOff));
    LValueG->setMinimumWidth(qMax(40, LValueG->sizeHint().width()));
    TrackBar1Change();
}

void SettingsControls::DataRateChange(QRadioButton *sender)
{
    if (!sender->isChecked())
        return;
    // The four captions change in one go: the group's layout request is
    // posted, so it is laid out once.
    const QStringList captions = HighPassCaptions(Tag(sender), NumberLocale());
    for (int choice = 0; choice < int(hpfButtons.size()); ++choice)
        hpfButtons[choice]->setText(captions.value(choice));
}

void SettingsControls::CBHPFChange()
{
    GBHPF->setVisible(CBHPF->isChecked());
}

// ---- Function options --------------------------------------------------------

void SettingsControls::CBDisableSOSChange(QObject *sender)
{
    // The box unticked here calls back for itself: unticked, it excludes
    // nothing, and the list it rebuilds is rebuilt again the same below.
    if (sender == CBTailLight1 && CBTailLight1->isChecked())
        CBTailLight2->setChecked(false);
    if (sender == CBTailLight2 && CBTailLight2->isChecked())
        CBTailLight1->setChecked(false);

    // The list keeps the selected position, not the selected entry. Each item
    // carries the code of its function (item data), which reading and writing
    // convert through.
    const int old = CBAutoStart->currentIndex();
    CBAutoStart->clear();
    const quint32 options
        = quint32(EncodeOptionBits({ CBTailLight1->isChecked(), CBTailLight2->isChecked(),
            CBGroundConnected->isChecked(), CBOnlyNaviLights->isChecked() }));
    for (const ActivationChoice &choice :
        SettingsRules::activationChoices(options, CBDisableSOS->isChecked()))
        CBAutoStart->addItem(Messages::text(choice.text), choice.code);
    // A list filled from empty selects its first entry by itself; nothing
    // selected before stays so.
    CBAutoStart->setCurrentIndex(CBAutoStart->count() > old ? old : 0);
}

// ---- Currents ----------------------------------------------------------------

void SettingsControls::SetCurrentText(int bar)
{
    currentLabels[bar]->setText(
        CurrentLabelText(bar, currentBars[bar]->value(), NumberLocale(), modelKind));
}

void SettingsControls::TB1Change()
{
    SetCurrentText(0);
}

void SettingsControls::TB2Change()
{
    SetCurrentText(1);
}

void SettingsControls::TB3Change()
{
    SetCurrentText(2);
}

void SettingsControls::SetupCurrentBars()
{
    // A lower maximum pulls a bar's position down, and its text follows.
    for (int bar = 0; bar < CurrentBarCount; ++bar)
        currentBars[bar]->setMaximum(
            qBound(0, int(SettingsRules::currentValues(bar, modelKind).size()) - 1, 1000));
    // The value column is as wide as the sample needs, so the group keeps its
    // width and the bars stay put while the texts change under the mouse.
    currentLabels[1]->setText(CurrentSampleText);
    const int sampleWidth = currentLabels[1]->sizeHint().width();
    for (QLabel *label : currentLabels)
        label->setMinimumWidth(sampleWidth);
    TB1Change();
    TB2Change();
    TB3Change();
}

void SettingsControls::MIDefaultCurrentsClick()
{
    for (int bar = 0; bar < CurrentBarCount; ++bar)
        currentBars[bar]->setValue(DefaultCurrentPosition(bar));
}

// ---- Working time ------------------------------------------------------------

void SettingsControls::ShowWorkTime()
{
    LWorkTime->setText(WorkTimeText(WorkTimeMinutes));
}
