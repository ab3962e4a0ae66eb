#include "SettingsForm.h"

#include "ControlTag.h"
#include "FeatureTexts.h"
#include "Messages.h"
#include "SettingsControls.h"
#include "SettingsMap.h"
#include "SettingsRules.h"

#include <QCheckBox>
#include <QComboBox>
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

// The code of the selected item; -1 when nothing is selected.
int SelectedCode(const QComboBox *list)
{
    return list->currentIndex() < 0 ? -1 : list->currentData().toInt();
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

SettingsForm::SettingsForm(SettingsControls &controls, int modelKind)
    : controls(controls)
    , modelKind(modelKind)
{
}

QString SettingsForm::VoltageRangeMessage(const QLocale &locale)
{
    return FeatureTexts::text(
        "settings.voltageRange", "The deactivation voltage must be between 0 and %1 V")
        .arg(FormatGeneral(MaxVoltageTenths / 10.0, locale));
}

// ---- Reading -----------------------------------------------------------------

void SettingsForm::Apply(const SettingsImage &image, bool keepBytes)
{
    kept = SettingsImage();
    keptShown = SettingsImage();
    // Byte 7's activation code waits until the option boxes have built the
    // list it selects from; everything else goes in reading order, so that
    // a mode's preset comes before the stored threshold and filters.
    for (const SettingsField &field : SettingsTable) {
        if (!image.has(field.offset))
            continue;
        if (field.offset == OffsetActivation) {
            applied.set(OffsetActivation, image.value(OffsetActivation));
            controls.CBDisableSOS->setChecked(image.value(OffsetActivation) & DisableSosMask);
            continue;
        }
        Decode(field.offset, image.value(field.offset));
    }
    if (image.has(OffsetActivation))
        SelectActivation();
    if (keepBytes) {
        kept = image;
        kept.fields.remove(OffsetWorkTime);
        keptShown = ControlsShow(image.layout);
    }
}

void SettingsForm::KeepBytes(SettingsImage *image) const
{
    for (const SettingsRules::Setting &setting : SettingsRules::settings()) {
        if (!SettingsRules::has(kept, setting) || !SettingsRules::has(*image, setting)
            || !SettingsRules::has(keptShown, setting))
            continue;
        if (SettingsRules::value(*image, setting) == SettingsRules::value(keptShown, setting))
            SettingsRules::setValue(image, setting, SettingsRules::value(kept, setting));
    }
}

void SettingsForm::SelectActivation()
{
    if (!applied.has(OffsetActivation))
        return;
    const ActivationByte activation = DecodeActivationByte(int(applied.value(OffsetActivation)));
    const quint32 options = quint32(
        EncodeOptionBits({ controls.CBTailLight1->isChecked(), controls.CBTailLight2->isChecked(),
            controls.CBGroundConnected->isChecked(), controls.CBOnlyNaviLights->isChecked() }));
    const int code = SettingsRules::resolveActivation(
        quint32(activation.code), options, controls.CBDisableSOS->isChecked());
    // No item for the code: the list keeps the selection it has.
    if (code >= 0)
        SelectListIndex(controls.CBAutoStart, controls.CBAutoStart->findData(code));
}

void SettingsForm::Decode(int offset, quint32 value)
{
    // Every control set here runs its change handler at once: a mode applies
    // its preset before the stored threshold and filters overwrite it, and
    // each option box rebuilds the activation list.
    const int v = int(value & 0x7FFFFFFF);
    applied.set(offset, value);
    switch (offset) {
    case OffsetAccelMode:
        if (!CheckByTag(controls.accelButtons, AccelModeFromStored(v)))
            controls.RBAccelCustom->setChecked(true);
        break;
    case OffsetThreshold:
        controls.TrackBar1->setValue(ThresholdPositionFromStored(v));
        break;
    case OffsetFilter: {
        const FilterSettings filter = DecodeFilterByte(v);
        CheckByTag(controls.dataRateButtons, filter.lowPassTag);
        controls.CBHPF->setChecked(filter.highPassOn);
        CheckByTag(controls.hpfButtons, filter.highPassTag);
        break;
    }
    case OffsetFreq1:
        CheckByTag(controls.freq1Buttons, Freq1FromStored(v));
        break;
    case OffsetActivation:
        controls.CBDisableSOS->setChecked(DecodeActivationByte(v).disableSos);
        SelectActivation();
        break;
    case OffsetVoltage:
        DecodeVoltage(value);
        break;
    case OffsetWorkTime:
        controls.WorkTimeMinutes = value;
        controls.ShowWorkTime();
        break;
    case OffsetOptions: {
        const OptionBits options = DecodeOptionBits(v);
        controls.CBTailLight1->setChecked(options.tailLight1);
        controls.CBTailLight2->setChecked(options.tailLight2);
        controls.CBGroundConnected->setChecked(options.groundConnected);
        controls.CBOnlyNaviLights->setChecked(options.onlyNaviLights);
        SelectActivation();
        break;
    }
    case OffsetCurrent1:
    case OffsetCurrent2:
    case OffsetCurrent3: {
        const int bar = offset - OffsetCurrent1;
        controls.currentBars[bar]->setValue(CurrentPositionFromStored(bar, v, modelKind));
        break;
    }
    default:
        break;
    }
}

void SettingsForm::DecodeVoltage(quint32 tenths)
{
    // The text as read is already in its normal form: the voltage button
    // that follows it writes back the same text.
    controls.EValue->setText(VoltageTextFromTenths(tenths, SettingsControls::NumberLocale()));
    // The same text as before raises no change, and the group may have been
    // moved to "Non-standard" by hand since: the button follows the value.
    controls.SelectVoltageButton(tenths);
}

// ---- Writing -----------------------------------------------------------------

bool SettingsForm::ToImage(int layout, SettingsImage *image)
{
    image->layout = layout;
    image->fields.clear();
    for (const WriteField &field : WriteTable) {
        if (field.layout > layout)
            continue;
        quint32 value = 0;
        if (!Encode(field.offset, &value))
            return false;
        image->set(field.offset, value);
    }
    KeepBytes(image);
    return true;
}

void SettingsForm::PrepareForSave()
{
    if (controls.CBAutoStart->currentIndex() < 0 && controls.CBAutoStart->count() > 0)
        controls.CBAutoStart->setCurrentIndex(0);
    // The edit's change handler makes the voltage group follow the new text:
    // an empty edit becomes 0 and selects "off".
    const QLocale locale = SettingsControls::NumberLocale();
    controls.EValue->setText(
        VoltageTextFromTenths(VoltageTenthsFromText(controls.EValue->text(), locale), locale));
}

QString SettingsForm::SaveProblem() const
{
    if (CheckedTag(controls.GBAutoOff) == -1)
        return Messages::text(Msg::Chose1OfAutoOff);
    if (CheckedTag(controls.GBFreq1Prog) == -1)
        return Messages::text(Msg::Chose1OfFreq1Program);
    const int mode = CheckedTag(controls.GBAccel);
    if (mode == -1)
        return Messages::text(Msg::Chose1OfAccel);
    // The filters count only in the non-standard mode; the standard modes
    // bring their own.
    if (mode == Tag(controls.RBAccelCustom)) {
        if (CheckedTag(controls.GBDataRate) == -1)
            return Messages::text(Msg::Chose1OfDataRate);
        if (controls.CBHPF->isChecked() && CheckedTag(controls.GBHPF) == -1)
            return Messages::text(Msg::Chose1OfHpf);
    }
    // Two bytes hold 0 to 6553.5 V: anything else would be stored as a
    // different cut-off.
    const QLocale locale = SettingsControls::NumberLocale();
    quint16 stored = 0;
    if (!EncodeVoltage(controls.EValue->text(), locale, &stored))
        return VoltageRangeMessage(locale);
    return QString();
}

SettingsImage SettingsForm::Shown(int layout) const
{
    SettingsImage image = ControlsShow(layout);
    KeepBytes(&image);
    return image;
}

SettingsImage SettingsForm::ControlsShow(int layout) const
{
    SettingsImage image;
    image.layout = layout;
    for (const WriteField &field : WriteTable) {
        quint32 value = 0;
        if (field.layout <= layout && EncodeShown(field.offset, &value))
            image.set(field.offset, value);
    }
    return image;
}

bool SettingsForm::Encode(int offset, quint32 *value)
{
    // Model 4 always has its ground connected: saving ticks the box.
    if (offset == OffsetOptions && modelKind == 4)
        controls.CBGroundConnected->setChecked(true);
    return EncodeShown(offset, value);
}

bool SettingsForm::EncodeShown(int offset, quint32 *value) const
{
    int stored = 0;
    switch (offset) {
    case OffsetAccelMode:
        stored = AccelModeToStored(FirstCheckedTag(controls.accelButtons));
        break;
    case OffsetThreshold:
        stored = ThresholdStoredFromPosition(controls.TrackBar1->value());
        break;
    case OffsetFilter:
        stored = EncodeFilterByte(FirstCheckedTag(controls.dataRateButtons),
            controls.CBHPF->isChecked(), FirstCheckedTag(controls.hpfButtons));
        break;
    case OffsetFreq1:
        stored = Freq1ToStored(FirstCheckedTag(controls.freq1Buttons));
        break;
    case OffsetActivation:
        stored = EncodeActivationByte(
            SelectedCode(controls.CBAutoStart), controls.CBDisableSOS->isChecked());
        break;
    case OffsetVoltage: {
        quint16 tenths = 0;
        if (!EncodeVoltage(controls.EValue->text(), SettingsControls::NumberLocale(), &tenths))
            return false;
        stored = tenths;
        break;
    }
    case OffsetOptions:
        stored = EncodeOptionBits(
            { controls.CBTailLight1->isChecked(), controls.CBTailLight2->isChecked(),
                controls.CBGroundConnected->isChecked() || modelKind == 4,
                controls.CBOnlyNaviLights->isChecked() });
        break;
    case OffsetCurrent1:
    case OffsetCurrent2:
    case OffsetCurrent3: {
        const int bar = offset - OffsetCurrent1;
        stored = CurrentStoredFromPosition(bar, controls.currentBars[bar]->value(), modelKind);
        break;
    }
    default:
        return false;
    }
    *value = quint32(stored);
    return true;
}
