/*
 * Describes the controller's settings as rows of one table, each giving a field offset with a mask
 * and a shift, and answers questions about a whole block from these rows. Callers read and write
 * single settings through value() and setValue(), and ask allowed() what a setting may hold on a
 * given model. validate() reports what breaks those rules without changing the block, while
 * normalize() returns a copy holding what the window would store. The rules are picked by a row's
 * position in the table, so allowed(), range() and normalize() work with references into
 * settings(), not with copies of a row.
 */
#include "SettingsModel.h"

#include <QLocale>
#include <algorithm>

using namespace SettingsMap;

namespace SettingsModel
{

namespace
{

// The options bits the window has boxes for; the rest it writes as 0.
constexpr quint32 OptionBitsShown = 15;
// The filter bits the window has controls for.
constexpr quint32 FilterBitsShown = 31;
// The activation codes the window knows (the list's items), 0..7.
constexpr quint32 LastActivationCode = ActivationOnlyNaviLights;

// The table is a static that does not change after its first use, so this address stays the same.
// Code below compares such addresses to tell which setting it was given.
const Setting *at(int index)
{
    return &settings().at(index);
}

// Positions of the rows in settings(), in the same order. Moving or inserting a row there without
// the same change here would make allowed() and normalValue() apply another setting's rules. The
// three currents share the default branch in both, told apart by the row's bar.
enum Index {
    AccelMode,
    Threshold,
    Filter,
    Frequency,
    SosDisabled,
    Activation,
    Voltage,
    Options,
    FlashCurrent,
    FlashlightCurrent,
    PositionLampCurrent,
};

// Takes its own copy so that it can sort it: the activation items, for one, arrive in the order of
// the box, not of their codes.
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

quint32 fieldValue(const SettingsImage &image, int offset)
{
    return image.value(offset);
}

// The normalized options byte of a block (0 when it has none).
quint32 normalOptions(quint32 options, int model)
{
    // A stored 19 (16 + 2 + 1) first becomes 3 here, and the lamp rule below then leaves 2.
    options &= OptionBitsShown;
    // Bit 1 is applied after bit 0 and unticks it.
    if ((options & OptionTailLight1) && (options & OptionTailLight2))
        options &= ~quint32(OptionTailLight1);
    // Model 4 gets the ground bit whatever the block holds: 1 becomes 5.
    if (model == 4)
        options |= OptionGroundConnected;
    return options;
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
    // Two rows share offset 7 and split its byte by mask and shift: a stored 133 is sos_disabled 1
    // (bit 7) and activation 5 (bits 0 to 6). The scale is the divisor from the stored number to
    // the shown unit. The working time has no row, so validate(), differences() and overlay() pass
    // over it.
    static const QList<Setting> all {
        { "accelerometer_mode", OffsetAccelMode, 1, 0xFF, 0, 1, Type::Choice, Unit::None, 1,
            "tfmain.gbaccel.caption" },
        { "accelerometer_threshold", OffsetThreshold, 1, 0xFF, 0, 1, Type::Steps, Unit::None, 1,
            "tfmain.gbsens.caption" },
        { "accelerometer_filter", OffsetFilter, 1, 0xFF, 0, 1, Type::Bits, Unit::None, 1,
            "tfmain.gbdatarate.caption" },
        { "function1_frequency", OffsetFreq1, 1, 0xFF, 0, 1, Type::Choice, Unit::None, 1,
            "tfmain.gbfreq1prog.caption" },
        { "sos_disabled", OffsetActivation, 1, DisableSosMask, 7, 1, Type::Flag, Unit::None, 1,
            "tfmain.cbdisablesos.caption" },
        { "activation", OffsetActivation, 1, ActivationCodeMask, 0, 1, Type::Choice, Unit::None, 1,
            "tfmain.lautostart.caption" },
        { "auto_off_voltage", OffsetVoltage, 2, 0xFFFF, 0, 1, Type::Number, Unit::Volts, 10,
            "tfmain.gbautooff.caption" },
        // The four option boxes; the window names each of those it shows.
        { "options", OffsetOptions, 1, 0xFF, 0, 1, Type::Bits, Unit::None, 1,
            "tfmain.cbtaillight1.caption" },
        { "flash_current", OffsetCurrent1, 1, 0xFF, 0, 2, Type::Steps, Unit::Amperes, 10,
            "tfmain.l1.caption", 0 },
        { "flashlight_current", OffsetCurrent2, 1, 0xFF, 0, 2, Type::Steps, Unit::Amperes, 100,
            "tfmain.l2.caption", 1 },
        { "position_lamp_current", OffsetCurrent3, 1, 0xFF, 0, 2, Type::Steps, Unit::Amperes, 100,
            "tfmain.l3.caption", 2 },
    };
    return all;
}

// The match is case-sensitive, and an unknown key gives nullptr, which the caller has to test.
const Setting *find(const QString &key)
{
    for (const Setting &setting : settings())
        if (key == QLatin1String(setting.key))
            return &setting;
    return nullptr;
}

bool existsIn(const Setting &setting, int layout)
{
    // The support test is needed on its own: for an unknown layout 3 the comparison alone would
    // accept all rows.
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
    // The SOS flag and the activation code live in one byte, so layout 1 has eight settings but
    // only seven offsets.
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
    return (fieldValue(image, setting.offset) & setting.mask) >> setting.shift;
}

void setValue(SettingsImage *image, const Setting &setting, quint32 value)
{
    // Keeps the bits of a neighbour in the same field: storing activation 6 into 133 gives 128 + 6
    // = 134, with the SOS flag intact. Value bits outside the mask are dropped, so activation 130
    // would be stored as 2.
    const quint32 others = fieldValue(*image, setting.offset) & ~setting.mask;
    image->set(setting.offset, others | ((value << setting.shift) & setting.mask));
}

quint32 maxValue(const Setting &setting)
{
    return setting.mask >> setting.shift;
}

// ---- What is allowed ------------------------------------------------------------

QList<ActivationChoice> activationChoices(quint32 options, bool sosDisabled)
{
    return ActivationChoices(sosDisabled, options & OptionOnlyNaviLights,
        options & OptionTailLight1, options & OptionTailLight2);
}

int resolveActivation(quint32 code, quint32 options, bool sosDisabled)
{
    QList<int> codes;
    for (const ActivationChoice &choice : activationChoices(options, sosDisabled))
        codes << choice.code;
    // The cap keeps a huge unsigned code from turning negative as an int, and 1000 lies beyond the
    // seven-bit codes, so it cannot pass for one of them.
    const int index = ActivationIndexForCode(codes, int(qMin(code, quint32(1000))));
    // Returns the code of the item found, which may not be the one asked for: 2 comes back as 1
    // when the list has single flashes but no item for 2.
    return index < 0 ? -1 : codes.at(index);
}

QList<quint32> thresholdValues()
{
    QList<quint32> values;
    for (int position = 0; position <= ThresholdMaxPosition; ++position)
        values << quint32(ThresholdStoredFromPosition(position));
    return values;
}

QList<quint32> currentValues(int bar, int model)
{
    QList<quint32> values;
    // The upper end belongs to the loop, so there is one value more than CurrentBarMax(), and the
    // number of values follows the model.
    for (int position = 0; position <= CurrentBarMax(bar, model); ++position)
        values << quint32(CurrentStoredFromPosition(bar, position, model));
    return values;
}

Allowed allowed(const Setting &setting, const SettingsImage &block, int model)
{
    // The index is a distance between addresses, so the setting must be an element of settings();
    // a copy would give a meaningless number.
    switch (int(&setting - at(0))) {
    case AccelMode:
        return listOf({ AccelOff, AccelHighSens, AccelMidSens, AccelLowSens, AccelCustom });
    case Threshold:
        return listOf(thresholdValues());
    case Filter:
        return rangeOf(0, FilterBitsShown);
    case Frequency:
        return rangeOf(1, 3);
    case SosDisabled:
        return rangeOf(0, 1);
    case Activation: {
        // The list is built from the options as the window would show them. A block with both
        // lamps ticked is therefore checked against the list for the second lamp alone.
        const quint32 options = normalOptions(value(block, *at(Options)), model);
        QList<quint32> codes;
        for (const ActivationChoice &choice :
            activationChoices(options, value(block, *at(SosDisabled)) != 0))
            codes << quint32(choice.code);
        return listOf(codes);
    }
    case Voltage:
        return rangeOf(0, quint32(MaxVoltageTenths));
    case Options: {
        // A byte is allowed when normalizing leaves it unchanged. That rules out 3, 7, 11 and 15,
        // which tick both lamps, and on model 4 leaves just 4, 5, 6, 12, 13 and 14.
        QList<quint32> values;
        for (quint32 options = 0; options <= OptionBitsShown; ++options)
            if (normalOptions(options, model) == options)
                values << options;
        return listOf(values);
    }
    default:
        return listOf(currentValues(setting.bar, model));
    }
}

// The values that mean something under at least some options or model. validate() uses the gap
// between this and allowed() to tell a number that is wrong anywhere from one that only clashes
// with the rest.
Allowed range(const Setting &setting, const SettingsImage &block, int model)
{
    if (&setting == at(Activation))
        return rangeOf(0, LastActivationCode);
    if (&setting == at(Options))
        return rangeOf(0, OptionBitsShown);
    return allowed(setting, block, model);
}

// ---- The block as a whole ----------------------------------------------------------

namespace
{

// What the window stores for one setting's value read from a block whose
// other settings the window already shows as `shown`.
quint32 normalValue(const Setting &setting, quint32 stored, const SettingsImage &shown, int model)
{
    const int v = int(qMin(stored, quint32(0xFFFF)));
    switch (int(&setting - at(0))) {
    case AccelMode:
        return quint32(AccelModeFromStored(v));
    case Threshold:
        // Going to a position and back snaps the byte to one that the track bar writes; above 127
        // that is the byte of position 24.
        return quint32(ThresholdStoredFromPosition(ThresholdPositionFromStored(v)));
    case Filter:
        return stored & FilterBitsShown;
    case Frequency:
        return quint32(Freq1FromStored(v));
    case SosDisabled:
        return stored;
    case Activation: {
        // Uses the options in `shown` as they stand, so they must be normalized before this is
        // called.
        const int code = resolveActivation(
            stored, value(shown, *at(Options)), value(shown, *at(SosDisabled)) != 0);
        return code < 0 ? quint32(ActivationOff) : quint32(code);
    }
    case Voltage:
        return stored;
    case Options:
        return normalOptions(stored, model);
    default:
        // A stored 0 stands for the default, so it turns into the byte of the default position.
        return quint32(CurrentStoredFromPosition(
            setting.bar, CurrentPositionFromStored(setting.bar, v, model), model));
    }
}

} // namespace

SettingsImage normalize(const SettingsImage &image, int model)
{
    SettingsImage result = image;
    // The options and the SOS choice first: the activation list follows them.
    for (int index : { int(Options), int(SosDisabled) }) {
        const Setting &setting = *at(index);
        if (has(image, setting))
            setValue(&result, setting, normalValue(setting, value(image, setting), result, model));
    }
    // Each value is read from the untouched input and written into the copy, where the options and
    // the SOS flag are already settled. Fields that the block lacks stay absent.
    for (const Setting &setting : settings()) {
        if (&setting == at(Options) || &setting == at(SosDisabled) || !has(image, setting))
            continue;
        setValue(&result, setting, normalValue(setting, value(image, setting), result, model));
    }
    return result;
}

QList<Problem> validate(const SettingsImage &image, int model)
{
    QList<Problem> problems;
    for (const Setting &setting : settings()) {
        if (!has(image, setting))
            continue;
        const quint32 v = value(image, setting);
        const Allowed values = allowed(setting, image, model);
        if (values.contains(v))
            continue;
        Problem problem { QString::fromLatin1(setting.key), v, Problem::Reason::OutOfRange,
            values };
        // Except for options and activation this equals allowed(), so any other bad value ends in
        // the first branch. An options byte that gets past it is within 0..15 and fails for two
        // lamps or, on model 4, a missing ground; 3 on model 4 fails for both and is reported as
        // two lamps.
        const Allowed whole = range(setting, image, model);
        if (!whole.contains(v))
            problem.allowed = whole;
        else if (&setting == at(Options))
            problem.reason = (v & OptionTailLight1) && (v & OptionTailLight2)
                ? Problem::Reason::BothPositionLamps
                : Problem::Reason::GroundMissing;
        else if (&setting == at(Activation))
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
        const quint32 field = fieldValue(image, setting.offset);
        // Shifting a 32-bit 1 by 32 is undefined, hence the constant for four bytes. One byte
        // gives 255, two give 65535.
        const quint32 fieldMax = setting.width >= 4 ? 0xFFFFFFFFu : (1u << (8 * setting.width)) - 1;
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
        // Presence is compared first; the values count only when both blocks have the field.
        if (d.inOld != d.inNew || (d.inOld && d.oldValue != d.newValue))
            found << d;
    }
    return found;
}

SettingsImage overlay(const SettingsImage &controller, const SettingsImage &image)
{
    SettingsImage result;
    result.layout = controller.layout;
    for (const Setting *setting : settingsOf(controller.layout)) {
        // Chosen by field, so both settings of the activation byte come from the same block.
        // Fields of the image that the controller's layout lacks are left out.
        const SettingsImage &from = has(image, *setting) ? image : controller;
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
    // QString::number() ignores the locale, so the separator is a point: 125 tenths give "12.5".
    return QString::number(double(value) / setting.scale, 'g', QLocale::FloatingPointShortest);
}

} // namespace SettingsModel
