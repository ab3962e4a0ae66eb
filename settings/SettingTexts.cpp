/*
 * Turns a stored setting into text by switching on its offset in the settings block. Captions and
 * most choices come from the window's own control captions, cleaned of their marks, so the text
 * follows the language in use. The public functions are thin: both forms of valueWords end in
 * words(), which picks a helper per offset, and changeLine joins a caption with two values. An
 * activation code is the one value whose words can depend on the rest of the block, hence the
 * overloads that take a SettingsImage.
 */
#include "SettingTexts.h"

#include "FeatureTexts.h"
#include "Messages.h"
#include "SettingsMap.h"
#include "WindowTexts.h"

#include <QStringList>

using namespace SettingsMap;

namespace SettingTexts
{

namespace
{

// A control's caption as a name: no accelerator, no default mark, no colon.
QString plain(QString text)
{
    text.remove(QLatin1Char('&'));
    text = text.trimmed();
    // The star goes before the colon, with a trim between, because each test sees only the last
    // character: "&Mode: *" becomes "Mode: *", then "Mode:", then "Mode".
    if (text.endsWith(QLatin1Char('*')))
        text.chop(1);
    text = text.trimmed();
    if (text.endsWith(QLatin1Char(':')))
        text.chop(1);
    return text.trimmed();
}

QString control(const char *name)
{
    // Keys are all lower case, so "rbacceloff" is looked up as "tfmain.rbacceloff.caption".
    return plain(WindowTexts::text(
        (QByteArrayLiteral("tfmain.") + QByteArray(name) + QByteArrayLiteral(".caption"))
            .constData()));
}

// Fallback of the helpers below for a number that matches no choice; it keeps the raw value
// readable.
QString codeWords(quint32 value)
{
    return FeatureTexts::text("settings.value.code", "code %1").arg(value);
}

QString flagWords(quint32 value)
{
    return value ? FeatureTexts::text("settings.value.yes", "yes")
                 : FeatureTexts::text("settings.value.no", "no");
}

// The option boxes by bit, lowest first.
constexpr const char *OptionBoxes[4]
    = { "cbtaillight1", "cbtaillight2", "cbgroundconnected", "cbonlynavilights" };

QString accelWords(quint32 value)
{
    switch (value) {
    case AccelOff:
        return control("rbacceloff");
    case AccelHighSens:
        return control("rbhighsens");
    case AccelMidSens:
        return control("rbmidsens");
    case AccelLowSens:
        return control("rblowsens");
    case AccelCustom:
        return control("rbaccelcustom");
    default:
        return codeWords(value);
    }
}

QString filterWords(quint32 value)
{
    // A filter value fits in five bits. The check comes before the decoding because the decoded
    // tag indexes an array.
    if (value > 31)
        return codeWords(value);
    static constexpr const char *lowPass[4] = { "dr50", "dr100", "dr400", "dr1000" };
    const FilterSettings filter = DecodeFilterByte(int(value));
    // The high-pass captions depend on the low-pass choice, so the low-pass tag selects the list
    // and the high-pass tag the entry in it.
    const QString highPass = filter.highPassOn
        ? HighPassCaptions(filter.lowPassTag, numberLocale()).value(filter.highPassTag)
        : FeatureTexts::text("document.value.off", "off");
    // Low-pass tags step by 8: tag 16 gives index 2, "dr400".
    return control(lowPass[filter.lowPassTag / 8]) + QStringLiteral(", ") + highPass;
}

QString activationWords(quint32 code, const SettingsImage *block)
{
    // With a block, the list is rebuilt from its options and SOS flag, and the item carrying this
    // code gives the text. A code that list doesn't offer falls through to the fixed table.
    if (block) {
        const quint32 options = block->value(OffsetOptions) & 0xFF;
        const bool sosDisabled = (block->value(OffsetActivation) & DisableSosMask) != 0;
        for (const ActivationChoice &choice :
            SettingsRules::activationChoices(options, sosDisabled))
            if (quint32(choice.code) == code)
                return Messages::text(choice.text);
    }
    // Each code's item as the list shows it with no option ticked.
    static constexpr Msg byCode[8] = { Msg::AutoStartDisabled, Msg::OneFlash, Msg::OneFlashWithTail,
        Msg::TwoFlashes, Msg::ThreeFlashes, Msg::Flashlight, Msg::Sos, Msg::OnlyNavigationLights };
    return code < 8 ? Messages::text(byCode[code]) : codeWords(code);
}

QString optionWords(quint32 value)
{
    if (value > 15)
        return codeWords(value);
    QStringList boxes;
    // Value 5 has bits 0 and 2 set, so it names the first and third boxes.
    for (int bit = 0; bit < 4; ++bit)
        if (value & (1u << bit))
            boxes << control(OptionBoxes[bit]);
    return boxes.isEmpty() ? FeatureTexts::text("settings.value.none", "none")
                           : boxes.join(QStringLiteral(", "));
}

QString words(const SettingsRules::Setting &setting, quint32 value, const SettingsImage *block)
{
    switch (setting.offset) {
    case OffsetAccelMode:
        return accelWords(value);
    case OffsetThreshold:
        // Checked first, since only a listed threshold has a slider position to convert to.
        if (!SettingsRules::thresholdValues().contains(value))
            return codeWords(value);
        return ThresholdLabelText(ThresholdPositionFromStored(int(value)));
    case OffsetFilter:
        return filterWords(value);
    case OffsetFreq1: {
        static constexpr const char *buttons[3] = { "rb43min", "rb50min", "rb55min" };
        // Stored values start at 1 and the array at 0; the lower bound also keeps 0 from wrapping
        // in the unsigned subtraction.
        return value >= 1 && value <= 3 ? control(buttons[value - 1]) : codeWords(value);
    }
    case OffsetActivation:
        // Two settings share this offset, the SOS flag and the activation code; the type tells
        // them apart.
        if (setting.type == SettingsRules::Type::Flag)
            return flagWords(value);
        return activationWords(value, block);
    case OffsetVoltage:
        // Zero means switched off and gets the button's caption; other values are tenths of a
        // volt, so 125 is 12.5 V.
        if (value == 0)
            return control("rbautooffoff");
        return VoltageTextFromTenths(value, numberLocale()) + QStringLiteral(" V");
    case OffsetOptions:
        return optionWords(value);
    default:
        // The stored number is divided by the setting's scale as a double to keep the fraction: 35
        // at scale 100 is 0.35 A.
        if (setting.unit == SettingsRules::Unit::Amperes)
            return FormatPattern(
                       double(value) / setting.scale, setting.bar == 0 ? 1 : 2, numberLocale())
                + QStringLiteral(" A");
        return QString::number(value);
    }
}

} // namespace

QString caption(const SettingsRules::Setting &setting, int model)
{
    switch (setting.offset) {
    case OffsetAccelMode:
        return control("gbaccel");
    case OffsetThreshold:
        return control("gbsens");
    case OffsetFilter:
        return control("gbdatarate") + QStringLiteral(", ") + control("cbhpf");
    case OffsetFreq1:
        return control("gbfreq1prog");
    case OffsetActivation:
        return setting.type == SettingsRules::Type::Flag ? control("cbdisablesos")
                                                         : control("lautostart");
    case OffsetVoltage:
        return control("gbautooff");
    case OffsetOptions: {
        // The window never shows the ground box.
        QStringList boxes { control(OptionBoxes[0]), control(OptionBoxes[1]) };
        if (modelInfo(model).showOnlyNaviLights)
            boxes << control(OptionBoxes[3]);
        return boxes.join(QStringLiteral(", "));
    }
    default: {
        static constexpr const char *labels[3] = { "l1", "l2", "l3" };
        // A setting without a current bar has no caption here and is named by its key.
        if (setting.bar >= 0 && setting.bar < 3)
            return control("gbcurrents") + QStringLiteral(": ") + control(labels[setting.bar]);
        return QString::fromLatin1(setting.key);
    }
    }
}

QString valueWords(const SettingsRules::Setting &setting, quint32 value, int model)
{
    Q_UNUSED(model);
    // Without a block, an activation code reads as it does with no option ticked.
    return words(setting, value, nullptr);
}

QString valueWords(
    const SettingsRules::Setting &setting, quint32 value, const SettingsImage &block, int model)
{
    Q_UNUSED(model);
    return words(setting, value, &block);
}

QString changeLine(const SettingsRules::Setting &setting, quint32 from, quint32 to, int model)
{
    // The three texts go into one arg() call, so a percent sign inside a caption or value is not
    // taken for a placeholder.
    return FeatureTexts::text("document.change", "%1: %2 -> %3")
        .arg(caption(setting, model), valueWords(setting, from, model),
            valueWords(setting, to, model));
}

QString changeLine(const SettingsRules::Setting &setting, quint32 from, quint32 to,
    const SettingsImage &before, const SettingsImage &after, int model)
{
    // Each value is read beside its own block, so the same activation code can read differently on
    // the two sides when the options changed too.
    return FeatureTexts::text("document.change", "%1: %2 -> %3")
        .arg(caption(setting, model), valueWords(setting, from, before, model),
            valueWords(setting, to, after, model));
}

} // namespace SettingTexts
