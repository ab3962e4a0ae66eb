#include "SettingsForm.h"

#include "ControlTag.h"
#include "Messages.h"
#include "SettingsControls.h"
#include "SettingsMap.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>

using namespace SettingsMap;

namespace
{

// The Tag of the first checked button of a list; -1 when none is checked.
int FirstCheckedTag(const QList<QRadioButton *> &buttons)
{
    for (const QRadioButton *button : buttons)
        if (button->isChecked())
            return Tag(button);
    return -1;
}

// The first button whose Tag is `tag` is checked; its siblings follow by
// the radio behaviour of their group. False when no button has that Tag.
bool CheckByTag(const QList<QRadioButton *> &buttons, int tag)
{
    for (QRadioButton *button : buttons) {
        if (tag >= 0 && Tag(button) == tag) {
            button->setChecked(true);
            return true;
        }
    }
    return false;
}

// An index that the list does not have leaves the list's own selection (a
// combo box would otherwise select nothing).
void SelectListIndex(QComboBox *list, int index)
{
    if (index >= 0 && index < list->count())
        list->setCurrentIndex(index);
}

} // namespace

int CheckedTag(const QWidget *group)
{
    for (const QObject *child : group->children()) {
        const auto *button = qobject_cast<const QRadioButton *>(child);
        if (button && button->isChecked())
            return Tag(button);
    }
    return -1;
}

template <class Control> Control *SettingsForm::Bind(const char *name) const
{
    auto *control = window->findChild<Control *>(QLatin1String(name));
    if (!control)
        qFatal("The main window has no control %s", name);
    return control;
}

SettingsForm::SettingsForm(QWidget *window, SettingsControls &controls, int modelKind)
    : window(window)
    , controls(controls)
    , modelKind(modelKind)
{
    GBAutoOff = Bind<QGroupBox>("GBAutoOff");
    GBFreq1Prog = Bind<QGroupBox>("GBFreq1Prog");
    GBAccel = Bind<QGroupBox>("GBAccel");
    GBDataRate = Bind<QGroupBox>("GBDataRate");
    GBHPF = Bind<QGroupBox>("GBHPF");
    EValue = Bind<QLineEdit>("EValue");
    accelButtons = { Bind<QRadioButton>("RBAccelOff"), Bind<QRadioButton>("RBHighSens"),
        Bind<QRadioButton>("RBMidSens"), Bind<QRadioButton>("RBLowSens"),
        Bind<QRadioButton>("RBAccelCustom") };
    RBAccelCustom = accelButtons.last();
    TrackBar1 = Bind<QSlider>("TrackBar1");
    dataRateButtons = { Bind<QRadioButton>("DR50"), Bind<QRadioButton>("DR100"),
        Bind<QRadioButton>("DR400"), Bind<QRadioButton>("DR1000") };
    CBHPF = Bind<QCheckBox>("CBHPF");
    hpfButtons = { Bind<QRadioButton>("RBHPc0"), Bind<QRadioButton>("RBHPc1"),
        Bind<QRadioButton>("RBHPc2"), Bind<QRadioButton>("RBHPc3") };
    freq1Buttons = { Bind<QRadioButton>("RB43min"), Bind<QRadioButton>("RB50min"),
        Bind<QRadioButton>("RB55min") };
    CBDisableSOS = Bind<QCheckBox>("CBDisableSOS");
    CBTailLight1 = Bind<QCheckBox>("CBTailLight1");
    CBTailLight2 = Bind<QCheckBox>("CBTailLight2");
    CBGroundConnected = Bind<QCheckBox>("CBGroundConnected");
    CBOnlyNaviLights = Bind<QCheckBox>("CBOnlyNaviLights");
    CBAutoStart = Bind<QComboBox>("CBAutoStart");
    currentBars = { Bind<QSlider>("TB1"), Bind<QSlider>("TB2"), Bind<QSlider>("TB3") };
}

QString SettingsForm::VoltageRangeMessage(const QLocale &locale)
{
    return QStringLiteral("The deactivation voltage must be between 0 and %1 V")
        .arg(FormatGeneral(MaxVoltageTenths / 10.0, locale));
}

// ---- Reading -----------------------------------------------------------------

void SettingsForm::Decode(int offset, quint32 value)
{
    // Every control set here runs its change handler at once: a mode applies
    // its preset before the stored threshold and filters overwrite it, and
    // each option box rebuilds the activation list.
    const int v = int(value & 0x7FFFFFFF);
    switch (offset) {
    case OffsetAccelMode:
        if (!CheckByTag(accelButtons, AccelModeFromStored(v)))
            RBAccelCustom->setChecked(true);
        break;
    case OffsetThreshold:
        TrackBar1->setValue(ThresholdPositionFromStored(v));
        break;
    case OffsetFilter: {
        const FilterSettings filter = DecodeFilterByte(v);
        CheckByTag(dataRateButtons, filter.lowPassTag);
        CBHPF->setChecked(filter.highPassOn);
        CheckByTag(hpfButtons, filter.highPassTag);
        break;
    }
    case OffsetFreq1:
        CheckByTag(freq1Buttons, Freq1FromStored(v));
        break;
    case OffsetActivation: {
        const ActivationByte activation = DecodeActivationByte(v);
        CBDisableSOS->setChecked(activation.disableSos);
        // The code waits in the list's Tag: the option bits read later
        // rebuild the list, and only then does the code become an index.
        SetTag(CBAutoStart, activation.code);
        SelectListIndex(CBAutoStart, activation.code);
        break;
    }
    case OffsetVoltage:
        DecodeVoltage(value);
        break;
    case OffsetWorkTime:
        controls.WorkTimeMinutes = value;
        controls.ShowWorkTime();
        break;
    case OffsetOptions: {
        const OptionBits options = DecodeOptionBits(v);
        CBTailLight1->setChecked(options.tailLight1);
        CBTailLight2->setChecked(options.tailLight2);
        CBGroundConnected->setChecked(options.groundConnected);
        CBOnlyNaviLights->setChecked(options.onlyNaviLights);
        SelectListIndex(
            CBAutoStart, ActivationIndexFromCode(Tag(CBAutoStart), CBTailLight2->isChecked()));
        break;
    }
    case OffsetCurrent1:
    case OffsetCurrent2:
    case OffsetCurrent3: {
        const int bar = offset - OffsetCurrent1;
        currentBars[bar]->setValue(CurrentPositionFromStored(bar, v, modelKind));
        break;
    }
    default:
        break;
    }
}

void SettingsForm::DecodeVoltage(quint32 tenths)
{
    // With the focus in the edit, the voltage buttons leave its text as it
    // was read; taking the focus away afterwards puts the text into its
    // normal form through the edit's exit handler. (While an exchange keeps
    // the controls disabled the edit cannot take the focus: a button then
    // writes back the same text, so the result is the same.)
    QWidget *remembered = window->focusWidget();
    EValue->setFocus(Qt::OtherFocusReason);
    SetTag(EValue, 0);
    EValue->setText(VoltageTextFromTenths(tenths, SettingsControls::NumberLocale()));
    QCoreApplication::processEvents();
    if (remembered && remembered != EValue)
        remembered->setFocus(Qt::OtherFocusReason);
    else if (!remembered)
        EValue->clearFocus();
}

// ---- Writing -----------------------------------------------------------------

void SettingsForm::PrepareForSave()
{
    if (CBAutoStart->currentIndex() < 0 && CBAutoStart->count() > 0)
        CBAutoStart->setCurrentIndex(0);
    // The edit's change handler makes the voltage group follow the new text:
    // an empty edit becomes 0 and selects "off".
    const QLocale locale = SettingsControls::NumberLocale();
    EValue->setText(VoltageTextFromTenths(VoltageTenthsFromText(EValue->text(), locale), locale));
}

QString SettingsForm::SaveProblem() const
{
    if (CheckedTag(GBAutoOff) == -1)
        return Messages::text(Msg::Chose1OfAutoOff);
    if (CheckedTag(GBFreq1Prog) == -1)
        return Messages::text(Msg::Chose1OfFreq1Program);
    const int mode = CheckedTag(GBAccel);
    if (mode == -1)
        return Messages::text(Msg::Chose1OfAccel);
    // The filters count only in the non-standard mode; the standard modes
    // bring their own.
    if (mode == Tag(RBAccelCustom)) {
        if (CheckedTag(GBDataRate) == -1)
            return Messages::text(Msg::Chose1OfDataRate);
        if (CBHPF->isChecked() && CheckedTag(GBHPF) == -1)
            return Messages::text(Msg::Chose1OfHpf);
    }
    // Two bytes hold 0 to 6553.5 V: anything else would be stored as a
    // different cut-off.
    const QLocale locale = SettingsControls::NumberLocale();
    quint16 stored = 0;
    if (!EncodeVoltage(EValue->text(), locale, &stored))
        return VoltageRangeMessage(locale);
    return QString();
}

bool SettingsForm::Encode(int offset, quint32 *value)
{
    int stored = 0;
    switch (offset) {
    case OffsetAccelMode:
        stored = AccelModeToStored(FirstCheckedTag(accelButtons));
        break;
    case OffsetThreshold:
        stored = ThresholdStoredFromPosition(TrackBar1->value());
        break;
    case OffsetFilter:
        stored = EncodeFilterByte(
            FirstCheckedTag(dataRateButtons), CBHPF->isChecked(), FirstCheckedTag(hpfButtons));
        break;
    case OffsetFreq1:
        stored = Freq1ToStored(FirstCheckedTag(freq1Buttons));
        break;
    case OffsetActivation:
        stored = EncodeActivationByte(
            CBAutoStart->currentIndex(), CBTailLight2->isChecked(), CBDisableSOS->isChecked());
        break;
    case OffsetVoltage: {
        quint16 tenths = 0;
        if (!EncodeVoltage(EValue->text(), SettingsControls::NumberLocale(), &tenths))
            return false;
        stored = tenths;
        break;
    }
    case OffsetOptions:
        // Model 4 always has its ground connected.
        if (modelKind == 4)
            CBGroundConnected->setChecked(true);
        stored = EncodeOptionBits({ CBTailLight1->isChecked(), CBTailLight2->isChecked(),
            CBGroundConnected->isChecked(), CBOnlyNaviLights->isChecked() });
        break;
    case OffsetCurrent1:
    case OffsetCurrent2:
    case OffsetCurrent3: {
        const int bar = offset - OffsetCurrent1;
        stored = CurrentStoredFromPosition(bar, currentBars[bar]->value(), modelKind);
        break;
    }
    default:
        return false;
    }
    *value = quint32(stored);
    return true;
}
