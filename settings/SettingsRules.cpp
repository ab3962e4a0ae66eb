/*
 * Keeps each setting of the controller's block together with its own rules: a table row holds the
 * place in the block, a function for the allowed values, an optional upper bound of the known
 * values and a function for what the window would store. The public functions loop over the rows
 * or call a row's functions. Only the activation rules look at other settings, namely the options
 * and the SOS choice, so normalize() settles those two first. validate() and validateExact() only
 * report, while normalize() and overlay() return new blocks and leave their input alone.
 */
#include "SettingsRules.h"

#include <QLocale>
#include <algorithm>

using namespace SettingsMap;

namespace SettingsRules
{

namespace
{

// The options bits the window has boxes for; the rest it writes as 0.
constexpr quint32 OptionBitsShown = 15;
// The filter bits the window has controls for.
constexpr quint32 FilterBitsShown = 31;
// The activation codes the window knows (the list's items), 0..7.
constexpr quint32 LastActivationCode = ActivationOnlyNaviLights;

// The positions of the track bars, by the stored values they write.
QList<quint32> thresholds()
{
    // Only 25 of the bytes 0..127 come out of this, one for each position; a byte between two
    // positions is not an allowed value.
    QList<quint32> values;
    for (int position = 0; position <= ThresholdMaxPosition; ++position)
        values << quint32(ThresholdStoredFromPosition(position));
    return values;
}

// The model decides how far the bar goes and what each position stores, so the values for one
// model need not suit another.
QList<quint32> currents(int bar, int model)
{
    QList<quint32> values;
    for (int position = 0; position <= CurrentBarMax(bar, model); ++position)
        values << quint32(CurrentStoredFromPosition(bar, position, model));
    return values;
}

// Sorted because callers pass values in their own order: the mode list ends with 255, but the
// activation codes follow the order of the box.
Allowed listOf(QList<quint32> values)
{
    std::sort(values.begin(), values.end());
    Allowed result;
    result.values = values;
    return result;
}

Allowed rangeOf(quint32 low, quint32 high)
{
    Allowed result;
    result.isRange = true;
    result.low = low;
    result.high = high;
    return result;
}

// The normalized options byte (the four boxes, the lamps excluding each
// other, model 4's ground).
quint32 normalOptions(quint32 options, int model)
{
    // With 31 on model 4, this step gives 15, the lamp rule 14, and the ground bit is already set,
    // so the result is 14.
    options &= OptionBitsShown;
    // Bit 1 is applied after bit 0 and unticks it.
    if ((options & OptionTailLight1) && (options & OptionTailLight2))
        options &= ~quint32(OptionTailLight1);
    if (model == 4)
        options |= OptionGroundConnected;
    return options;
}

// The option byte and the SOS choice of a block, which the activation list
// follows (fields 35 and 7, bit 7).
quint32 optionsOf(const SettingsImage &block)
{
    // Returns the byte without normalizing it. The rule for allowed activation codes passes it
    // through normalOptions(), while the rule for the stored code relies on normalize() having
    // done so.
    return block.value(OffsetOptions) & 0xFF;
}
bool sosDisabledIn(const SettingsImage &block)
{
    return (block.value(OffsetActivation) & DisableSosMask) != 0;
}

// The conversion functions take an int, and a large unsigned value could turn negative on the way.
// The cap is far above a byte, so no valid byte changes.
int small(quint32 stored)
{
    return int(qMin(stored, quint32(0xFFFF)));
}

Allowed currentAllowed(int bar, int model)
{
    return listOf(currents(bar, model));
}
quint32 currentNormal(int bar, quint32 stored, int model)
{
    // Snaps the byte to the nearest step of the bar. A stored 0 stands for the default and turns
    // into the byte of the default position.
    return quint32(CurrentStoredFromPosition(
        bar, CurrentPositionFromStored(bar, small(stored), model), model));
}

// ---- The settings, each with its rules --------------------------------------------
// Where each lives in the block (its field's width and layout) comes from the
// block's one description, SettingsMap::BlockLayout.

const QList<Setting> &table()
{
    // Nothing looks a row up by its position; the order here only sets the order of the results.
    // The number between the two functions is the highest known value, with 0 meaning that there
    // is no range wider than the allowed values. FieldAt() answers width 0 for an offset that
    // BlockLayout lacks, and validateExact() would then accept nothing but 0 for that field.
    static const QList<Setting> all {
        { "accelerometer_mode", OffsetAccelMode, FieldAt(OffsetAccelMode).width, 0xFF, 0,
            FieldAt(OffsetAccelMode).layout, Type::Choice, Unit::None, 1, "tfmain.gbaccel.caption",
            -1,
            [](const SettingsImage &, int) {
                return listOf({ AccelOff, AccelHighSens, AccelMidSens, AccelLowSens, AccelCustom });
            },
            0,
            [](quint32 stored, const SettingsImage &, int) {
                // An unknown code such as 7 becomes 255, the non-standard mode, so the stored
                // threshold and filters keep their meaning.
                return quint32(AccelModeFromStored(small(stored)));
            } },
        { "accelerometer_threshold", OffsetThreshold, FieldAt(OffsetThreshold).width, 0xFF, 0,
            FieldAt(OffsetThreshold).layout, Type::Steps, Unit::None, 1, "tfmain.gbsens.caption",
            -1, [](const SettingsImage &, int) { return listOf(thresholds()); }, 0,
            [](quint32 stored, const SettingsImage &, int) {
                // From byte to position and back, so the result is one of the values in
                // thresholds().
                return quint32(
                    ThresholdStoredFromPosition(ThresholdPositionFromStored(small(stored))));
            } },
        { "accelerometer_filter", OffsetFilter, FieldAt(OffsetFilter).width, 0xFF, 0,
            FieldAt(OffsetFilter).layout, Type::Bits, Unit::None, 1, "tfmain.gbdatarate.caption",
            -1, [](const SettingsImage &, int) { return rangeOf(0, FilterBitsShown); }, 0,
            [](quint32 stored, const SettingsImage &, int) { return stored & FilterBitsShown; } },
        { "function1_frequency", OffsetFreq1, FieldAt(OffsetFreq1).width, 0xFF, 0,
            FieldAt(OffsetFreq1).layout, Type::Choice, Unit::None, 1, "tfmain.gbfreq1prog.caption",
            -1, [](const SettingsImage &, int) { return rangeOf(1, 3); }, 0,
            [](quint32 stored, const SettingsImage &, int) {
                // Codes other than 1, 2 and 3 become 1, so the result lies within the range above.
                return quint32(Freq1FromStored(small(stored)));
            } },
        { "sos_disabled", OffsetActivation, FieldAt(OffsetActivation).width, DisableSosMask, 7,
            FieldAt(OffsetActivation).layout, Type::Flag, Unit::None, 1,
            "tfmain.cbdisablesos.caption", -1,
            [](const SettingsImage &, int) { return rangeOf(0, 1); }, 0,
            [](quint32 stored, const SettingsImage &, int) { return stored; } },
        // The items of the activation list, which the options and the SOS choice
        // shape.
        { "activation", OffsetActivation, FieldAt(OffsetActivation).width, ActivationCodeMask, 0,
            FieldAt(OffsetActivation).layout, Type::Choice, Unit::None, 1,
            "tfmain.lautostart.caption", -1,
            [](const SettingsImage &block, int model) {
                // Uses normalized options even when the block's own are not, so that a wrong
                // options byte is reported for itself and the activation is judged by the list the
                // window would show.
                QList<quint32> codes;
                for (const ActivationChoice &choice :
                    activationChoices(normalOptions(optionsOf(block), model), sosDisabledIn(block)))
                    codes << quint32(choice.code);
                return listOf(codes);
            },
            LastActivationCode,
            // A window with nothing chosen yet: a code without an item saves
            // as "Do not activate".
            [](quint32 stored, const SettingsImage &shown, int) {
                // `shown` is the block that normalize() is building, with the options and the SOS
                // flag already settled. Called with raw options, this could pick an item from a
                // list that the window does not show.
                const int code = resolveActivation(stored, optionsOf(shown), sosDisabledIn(shown));
                return code < 0 ? quint32(ActivationOff) : quint32(code);
            } },
        { "auto_off_voltage", OffsetVoltage, FieldAt(OffsetVoltage).width, 0xFFFF, 0,
            FieldAt(OffsetVoltage).layout, Type::Number, Unit::Volts, 10,
            "tfmain.gbautooff.caption", -1,
            [](const SettingsImage &, int) { return rangeOf(0, quint32(MaxVoltageTenths)); }, 0,
            [](quint32 stored, const SettingsImage &, int) { return stored; } },
        // The four option boxes; the window names each of those it shows.
        { "options", OffsetOptions, FieldAt(OffsetOptions).width, 0xFF, 0,
            FieldAt(OffsetOptions).layout, Type::Bits, Unit::None, 1, "tfmain.cbtaillight1.caption",
            -1,
            [](const SettingsImage &, int model) {
                // Filters 0..15 down to the bytes that normalizing leaves alone. On model 4 a 1
                // drops out because it would become 5; on another model it stays.
                QList<quint32> values;
                for (quint32 options = 0; options <= OptionBitsShown; ++options)
                    if (normalOptions(options, model) == options)
                        values << options;
                return listOf(values);
            },
            OptionBitsShown,
            [](quint32 stored, const SettingsImage &, int model) {
                return normalOptions(stored, model);
            } },
        { "flash_current", OffsetCurrent1, FieldAt(OffsetCurrent1).width, 0xFF, 0,
            FieldAt(OffsetCurrent1).layout, Type::Steps, Unit::Amperes, 10, "tfmain.l1.caption", 0,
            [](const SettingsImage &, int model) { return currentAllowed(0, model); }, 0,
            [](quint32 stored, const SettingsImage &, int model) {
                return currentNormal(0, stored, model);
            } },
        { "flashlight_current", OffsetCurrent2, FieldAt(OffsetCurrent2).width, 0xFF, 0,
            FieldAt(OffsetCurrent2).layout, Type::Steps, Unit::Amperes, 100, "tfmain.l2.caption", 1,
            [](const SettingsImage &, int model) { return currentAllowed(1, model); }, 0,
            [](quint32 stored, const SettingsImage &, int model) {
                return currentNormal(1, stored, model);
            } },
        { "position_lamp_current", OffsetCurrent3, FieldAt(OffsetCurrent3).width, 0xFF, 0,
            FieldAt(OffsetCurrent3).layout, Type::Steps, Unit::Amperes, 100, "tfmain.l3.caption", 2,
            [](const SettingsImage &, int model) { return currentAllowed(2, model); }, 0,
            [](quint32 stored, const SettingsImage &, int model) {
                return currentNormal(2, stored, model);
            } },
    };
    return all;
}

} // namespace

bool Allowed::contains(quint32 value) const
{
    if (isRange)
        return value >= low && value <= high;
    return values.contains(value);
}

const QList<Setting> &settings()
{
    return table();
}

// The pointer leads into the static table and stays valid; a key that matches no row gives
// nullptr.
const Setting *find(const QString &key)
{
    for (const Setting &setting : settings())
        if (key == QLatin1String(setting.key))
            return &setting;
    return nullptr;
}

bool existsIn(const Setting &setting, int layout)
{
    // A layout number above the known ones would satisfy the comparison for each row, so support
    // is tested first.
    return LayoutSupported(layout) && setting.layout <= layout;
}

QList<const Setting *> settingsOf(int layout)
{
    QList<const Setting *> found;
    for (const Setting &setting : settings())
        if (existsIn(setting, layout))
            found << &setting;
    return found;
}

QList<int> offsetsOf(int layout)
{
    // Two settings share the activation byte, and its offset must appear once: layout 2 has eleven
    // settings in ten fields.
    QList<int> offsets;
    for (const Setting *setting : settingsOf(layout))
        if (!offsets.contains(setting->offset))
            offsets << setting->offset;
    return offsets;
}

// ---- Encoding ------------------------------------------------------------------

bool has(const SettingsImage &image, const Setting &setting)
{
    return image.has(setting.offset);
}

quint32 value(const SettingsImage &image, const Setting &setting)
{
    // The mask is given in the field's own bit positions, so it is applied before the shift: 134
    // gives activation 6, and for the SOS flag 128 >> 7 = 1.
    return (image.value(setting.offset) & setting.mask) >> setting.shift;
}

void setValue(SettingsImage *image, const Setting &setting, quint32 value)
{
    // The rest of the field is carried over, so setting sos_disabled to 0 in 134 leaves 6, the
    // activation code. A value too large for the mask loses its upper bits without notice.
    const quint32 others = image->value(setting.offset) & ~setting.mask;
    image->set(setting.offset, others | ((value << setting.shift) & setting.mask));
}

quint32 maxValue(const Setting &setting)
{
    // The activation mask gives 127 and the SOS mask 1. This is what the bits can hold, not what
    // the rules allow.
    return setting.mask >> setting.shift;
}

// ---- What is allowed ------------------------------------------------------------

QList<ActivationChoice> activationChoices(quint32 options, bool sosDisabled)
{
    // The ground bit is not passed on, as it has no influence on the list.
    return ActivationChoices(sosDisabled, options & OptionOnlyNaviLights,
        options & OptionTailLight1, options & OptionTailLight2);
}

int resolveActivation(quint32 code, quint32 options, bool sosDisabled)
{
    QList<int> codes;
    for (const ActivationChoice &choice : activationChoices(options, sosDisabled))
        codes << choice.code;
    // Limits the code to a number that fits an int yet lies outside the seven-bit codes, so an
    // oversized code is not mistaken for an item.
    const int index = ActivationIndexForCode(codes, int(qMin(code, quint32(1000))));
    // Code 2 may resolve to 1 if its own item is absent; -1 tells the caller that nothing in the
    // list fits.
    return index < 0 ? -1 : codes.at(index);
}

QList<quint32> thresholdValues()
{
    return thresholds();
}

QList<quint32> currentValues(int bar, int model)
{
    return currents(bar, model);
}

Allowed allowed(const Setting &setting, const SettingsImage &block, int model)
{
    return setting.allowed(block, model);
}

QList<const Setting *> shapers(const Setting &setting)
{
    // Only the activation code has shapers: its offset with a type other than Flag singles it out,
    // and the result is sos_disabled and options, in table order. The setting must come from
    // settings(), since the address comparison is what keeps it out of its own list. For the
    // others the result is empty.
    QList<const Setting *> found;
    if (setting.offset == OffsetActivation && setting.type != Type::Flag)
        for (const Setting &other : settings())
            if (other.offset == OffsetOptions
                || (other.offset == OffsetActivation && &other != &setting))
                found << &other;
    return found;
}

Allowed range(const Setting &setting, const SettingsImage &block, int model)
{
    // For activation this is 0..7 and for the options 0..15, whatever the block holds. The rest
    // fall back to their allowed values.
    return setting.known ? rangeOf(0, setting.known) : allowed(setting, block, model);
}

// ---- The block as a whole ----------------------------------------------------------

SettingsImage normalize(const SettingsImage &image, int model)
{
    SettingsImage result = image;
    // The settings that shape another's values first: the activation list
    // follows the options and the SOS choice as the window shows them.
    const auto shapes = [](const Setting &setting) {
        // Has to cover the settings that shapers() names; one that is missed would be settled in
        // the same pass as the activation code that depends on it.
        return setting.offset == OffsetOptions || setting.type == Type::Flag;
    };
    // The first pass settles the shaping settings, the second the rest. The raw value comes from
    // the input, but the rule sees `result`, so the activation code is resolved against the new
    // options. Both passes skip absent fields.
    for (bool first : { true, false })
        for (const Setting &setting : settings())
            if (shapes(setting) == first && has(image, setting))
                setValue(&result, setting, setting.normal(value(image, setting), result, model));
    return result;
}

QList<Problem> validate(const SettingsImage &image, int model)
{
    QList<Problem> problems;
    for (const Setting &setting : settings()) {
        if (!has(image, setting))
            continue;
        const quint32 v = value(image, setting);
        // Judged against the block as given, so several settings can be reported at once and one
        // bad value does not hide another.
        const Allowed values = allowed(setting, image, model);
        if (values.contains(v))
            continue;
        Problem problem { QString::fromLatin1(setting.key), v, Problem::Reason::OutOfRange,
            values };
        // Options 16 lie outside 0..15 and are reported with that whole range. Options 1 on model
        // 4 lie inside it, so the reason becomes the missing ground, and the problem keeps the
        // narrower list. The SOS flag shares the activation offset but does not get this far,
        // since its single bit is 0 or 1 and both are allowed.
        const Allowed whole = range(setting, image, model);
        if (!whole.contains(v))
            problem.allowed = whole;
        else if (setting.offset == OffsetOptions)
            problem.reason = (v & OptionTailLight1) && (v & OptionTailLight2)
                ? Problem::Reason::BothPositionLamps
                : Problem::Reason::GroundMissing;
        else if (setting.offset == OffsetActivation)
            problem.reason = Problem::Reason::NotInList;
        problems << problem;
    }
    return problems;
}

QList<Problem> validateExact(const SettingsImage &image)
{
    QList<Problem> problems;
    for (const Setting &setting : settings()) {
        if (!has(image, setting))
            continue;
        // Takes the whole field without the mask, because value() would hide an excess: 300 in a
        // one-byte field reads as 44 through the mask 0xFF.
        const quint32 field = image.value(setting.offset);
        const quint32 fieldMax = setting.width >= 4 ? 0xFFFFFFFFu : (1u << (8 * setting.width)) - 1;
        // Both settings of the activation byte report an oversized field, each with its own shift:
        // 300 shows as 2 for the SOS flag and as 300 for the activation code.
        if (field > fieldMax)
            problems << Problem { QString::fromLatin1(setting.key), field >> setting.shift,
                Problem::Reason::OutOfRange, rangeOf(0, maxValue(setting)) };
    }
    return problems;
}

QList<Difference> differences(const SettingsImage &oldImage, const SettingsImage &newImage)
{
    QList<Difference> found;
    for (const Setting &setting : settings()) {
        const Difference d { QString::fromLatin1(setting.key), has(oldImage, setting),
            has(newImage, setting), value(oldImage, setting), value(newImage, setting) };
        // A field that only one block has counts as a difference even if the numbers agree; one
        // that neither has does not.
        if (d.inOld != d.inNew || (d.inOld && d.oldValue != d.newValue))
            found << d;
    }
    return found;
}

SettingsImage overlay(const SettingsImage &controller, const SettingsImage &image)
{
    SettingsImage result;
    // The controller decides which fields the result has, so currents in the image are dropped for
    // a layout 1 controller. For a layout 2 controller and an image without them, the controller's
    // own are kept.
    result.layout = controller.layout;
    for (const Setting *setting : settingsOf(controller.layout)) {
        const SettingsImage &from = has(image, *setting) ? image : controller;
        // A field that neither block has stays absent from the result.
        if (has(from, *setting))
            setValue(&result, *setting, value(from, *setting));
    }
    return result;
}

QString valueText(const Setting &setting, quint32 value)
{
    if (setting.type == Type::Flag)
        return value ? QStringLiteral("true") : QStringLiteral("false");
    if (setting.scale == 1)
        return QString::number(value);
    // Gives the shortest digits that read back as the same double, with a point in any locale: 65
    // at scale 100 becomes "0.65".
    return QString::number(double(value) / setting.scale, 'g', QLocale::FloatingPointShortest);
}

} // namespace SettingsRules
