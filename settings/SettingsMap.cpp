#include "SettingsMap.h"

#include "Messages.h"

#include <QtGlobal>
#include <cmath>

namespace SettingsMap
{

namespace
{

// Converts a rounded double to int without overflow (the track bars and
// bytes only ever need small values; far-out inputs are pinned).
int ToIntSaturated(double rounded)
{
    if (std::isnan(rounded))
        return 0;
    return static_cast<int>(qBound(-1.0e9, rounded, 1.0e9));
}

// Numbers are written with Latin digits and a plain minus whatever the
// regional settings say; only the decimal separator is the locale's. (The
// threshold, the working time and the serial number are Latin anyway.)
QString WithDecimalSeparator(QString text, const QLocale &locale)
{
    text.replace(QLatin1Char('.'), locale.decimalPoint());
    return text;
}

int CheckedBar(int bar)
{
    Q_ASSERT(bar >= 0 && bar < CurrentBarCount);
    return qBound(0, bar, CurrentBarCount - 1);
}

// Units of the stored current byte per ampere.
double CurrentScale(int bar)
{
    return bar == 0 ? 10.0 : 100.0;
}

} // namespace

int FieldCount(int layoutVersion)
{
    // The layouts this program knows: 1 and 2.
    if (layoutVersion < 1 || layoutVersion > 2)
        return 0;
    int count = 0;
    for (const BlockField &field : BlockLayout)
        count += field.layout <= layoutVersion ? 1 : 0;
    return count;
}

double RoundHalfEven(double x)
{
    // x - floor(x) is exact for every double, so the half test is exact too.
    double whole = std::floor(x);
    const double fraction = x - whole;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0))
        whole += 1.0;
    return whole;
}

QString FormatGeneral(double value, const QLocale &locale)
{
    if (value == 0.0)
        value = 0.0; // no "-0"
    return WithDecimalSeparator(QString::number(value, 'g', 15), locale);
}

QString FormatPattern(double value, int maxDecimals, const QLocale &locale)
{
    maxDecimals = qBound(0, maxDecimals, 15);
    if (std::fabs(value) < 0.5 * std::pow(10.0, -maxDecimals))
        value = 0.0; // rounds to zero: no "-0"
    QString text = QString::number(value, 'f', maxDecimals);
    if (maxDecimals > 0) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    return WithDecimalSeparator(text, locale);
}

bool TryParseDecimal(const QString &text, const QLocale &locale, double *value)
{
    // Where the script runs right to left (Arabic, Persian, Hebrew) QLocale
    // writes its minus sign with a direction mark, which it then cannot read
    // back: "-0,5" left the edit as a text that read as 0. The marks are
    // invisible and carry no value.
    QString trimmed = text;
    trimmed.remove(QChar(0x200E)).remove(QChar(0x200F)).remove(QChar(0x061C));
    trimmed = trimmed.trimmed();
    if (trimmed.isEmpty())
        return false;

    QLocale strict = locale;
    strict.setNumberOptions(locale.numberOptions() | QLocale::RejectGroupSeparator);
    bool ok = false;
    double result = strict.toDouble(trimmed, &ok);
    if (!ok) {
        // A voltage is never grouped, so a point or a comma can only be the
        // decimal separator, whatever the regional settings say. A grouped
        // number ("1.000,5") ends up with two points and stays unreadable.
        // Latin digits with the locale's own separator, as the window shows
        // them, read the same way.
        QString pointed = trimmed;
        pointed.replace(QLatin1Char(','), QLatin1Char('.'));
        pointed.replace(locale.decimalPoint(), QStringLiteral("."));
        QLocale c = QLocale::c();
        c.setNumberOptions(QLocale::RejectGroupSeparator);
        result = c.toDouble(pointed, &ok);
    }
    if (!ok || !std::isfinite(result))
        return false;
    *value = result;
    return true;
}

double ParseDecimal(const QString &text, const QLocale &locale)
{
    double value = 0.0;
    return TryParseDecimal(text, locale, &value) ? value : 0.0;
}

int AccelModeFromStored(int stored)
{
    switch (stored) {
    case AccelOff:
    case AccelHighSens:
    case AccelMidSens:
    case AccelLowSens:
    case AccelCustom:
        return stored;
    default:
        return AccelCustom;
    }
}

int AccelModeToStored(int checkedTag)
{
    return checkedTag < 0 ? AccelOff : checkedTag & 255;
}

const AccelPreset *AccelPresetFor(int mode)
{
    static const AccelPreset off { 0, false, 0, false, 0 };
    static const AccelPreset high { 20, true, 16, true, 0 };
    static const AccelPreset mid { 24, true, 16, true, 0 };
    static const AccelPreset low { 24, true, 0, true, 3 };
    switch (mode) {
    case AccelOff:
        return &off;
    case AccelHighSens:
        return &high;
    case AccelMidSens:
        return &mid;
    case AccelLowSens:
        return &low;
    default:
        return nullptr;
    }
}

int ThresholdPositionFromStored(int stored)
{
    const double position = RoundHalfEven(stored * 24.0 / 127.0);
    return qBound(0, ToIntSaturated(position), ThresholdMaxPosition);
}

int ThresholdStoredFromPosition(int position)
{
    position = qBound(0, position, ThresholdMaxPosition);
    return ToIntSaturated(RoundHalfEven(position * 127.0 / 24.0));
}

QString ThresholdLabelText(int position)
{
    if (position == 0)
        return Messages::text(Msg::TresholdOff);
    return QString::number(position) + QLatin1Char('G');
}

int EncodeFilterByte(int lowPassTag, bool highPassOn, int highPassTag)
{
    int stored = 0;
    if (lowPassTag >= 0)
        stored += lowPassTag & FilterLowPassMask;
    if (highPassOn)
        stored += FilterHighPassOnMask;
    if (highPassTag >= 0)
        stored += highPassTag & FilterHighPassMask;
    return stored;
}

FilterSettings DecodeFilterByte(int stored)
{
    return { stored & FilterLowPassMask, (stored & FilterHighPassOnMask) != 0,
        stored & FilterHighPassMask };
}

double HighPassCutoff(int lowPassTag, int choice)
{
    static const double bases[4] = { 1.0, 2.0, 8.0, 20.0 };
    const double base = bases[(lowPassTag & FilterLowPassMask) >> 3];
    return std::ldexp(base, -(choice & FilterHighPassMask));
}

QStringList HighPassCaptions(int lowPassTag, const QLocale &locale)
{
    QStringList captions;
    for (int choice = 0; choice < 4; ++choice)
        captions << FormatGeneral(HighPassCutoff(lowPassTag, choice), locale);
    return captions;
}

int Freq1FromStored(int stored)
{
    return stored >= 1 && stored <= 3 ? stored : 1;
}

int Freq1ToStored(int checkedTag)
{
    return checkedTag < 0 ? 1 : checkedTag & 255;
}

ActivationByte DecodeActivationByte(int stored)
{
    stored &= 255;
    return { (stored & DisableSosMask) != 0, stored & ActivationCodeMask };
}

int EncodeActivationByte(int code, bool disableSos)
{
    return (qMax(0, code) & ActivationCodeMask) + (disableSos ? DisableSosMask : 0);
}

QList<ActivationChoice> ActivationChoices(
    bool disableSos, bool onlyNaviLights, bool tailLight1, bool tailLight2)
{
    QList<ActivationChoice> choices { { Msg::AutoStartDisabled, ActivationOff } };
    if (onlyNaviLights)
        choices.append({ Msg::OnlyNavigationLights, ActivationOnlyNaviLights });
    choices.append({ tailLight1 ? Msg::OneFlashWithTail : Msg::OneFlash, ActivationSingleFlashes });
    if (tailLight2)
        choices.append({ Msg::OneFlashWithTail, ActivationSingleFlashesWithLamp });
    choices.append({ Msg::TwoFlashes, ActivationDoubleFlashes });
    choices.append({ Msg::ThreeFlashes, ActivationTripleFlashes });
    choices.append({ Msg::Flashlight, ActivationFlashlight });
    if (!disableSos)
        choices.append({ Msg::Sos, ActivationSos });
    return choices;
}

int ActivationIndexForCode(const QList<int> &itemCodes, int code)
{
    const int index = int(itemCodes.indexOf(code));
    if (index >= 0)
        return index;
    // The additional function's own item is there only with CBTailLight2.
    if (code == ActivationSingleFlashesWithLamp)
        return int(itemCodes.indexOf(ActivationSingleFlashes));
    return -1;
}

qint64 VoltageTenthsFromText(const QString &text, const QLocale &locale)
{
    const double tenths = RoundHalfEven(ParseDecimal(text, locale) * 10.0);
    // Far beyond any voltage; only keeps the conversion defined.
    constexpr double limit = 1.0e18;
    return static_cast<qint64>(qBound(-limit, tenths, limit));
}

QString VoltageTextFromTenths(qint64 tenths, const QLocale &locale)
{
    return FormatGeneral(static_cast<double>(tenths) / 10.0, locale);
}

bool EncodeVoltage(const QString &text, const QLocale &locale, quint16 *stored)
{
    const qint64 tenths = VoltageTenthsFromText(text, locale);
    if (!VoltageTenthsFit(tenths))
        return false;
    *stored = static_cast<quint16>(tenths);
    return true;
}

QString WorkTimeText(quint32 minutes)
{
    return Messages::format(Msg::WorkTimeFormat, minutes / 60u, minutes % 60u);
}

OptionBits DecodeOptionBits(int stored)
{
    return { (stored & OptionTailLight1) != 0, (stored & OptionTailLight2) != 0,
        (stored & OptionGroundConnected) != 0, (stored & OptionOnlyNaviLights) != 0 };
}

int EncodeOptionBits(const OptionBits &options)
{
    return (options.tailLight1 ? OptionTailLight1 : 0) + (options.tailLight2 ? OptionTailLight2 : 0)
        + (options.groundConnected ? OptionGroundConnected : 0)
        + (options.onlyNaviLights ? OptionOnlyNaviLights : 0);
}

int DefaultCurrentPosition(int bar)
{
    return CheckedBar(bar) == 0 ? 10 : 0;
}

int CurrentBarMax(int bar, int kind)
{
    bar = CheckedBar(bar);
    const ControllerModelInfo &model = modelInfo(kind);
    return ToIntSaturated(
        RoundHalfEven((model.currentMax[bar] - model.currentMin[bar]) / CurrentStep[bar]));
}

double CurrentAmps(int bar, int position, int kind)
{
    bar = CheckedBar(bar);
    return position * CurrentStep[bar] + modelInfo(kind).currentMin[bar];
}

int CurrentPositionFromStored(int bar, int stored, int kind)
{
    bar = CheckedBar(bar);
    const int max = CurrentBarMax(bar, kind);
    if (stored == 0)
        return qBound(0, DefaultCurrentPosition(bar), max);
    const double position = RoundHalfEven(
        (stored / CurrentScale(bar) - modelInfo(kind).currentMin[bar]) / CurrentStep[bar]);
    return qBound(0, ToIntSaturated(position), max);
}

int CurrentStoredFromPosition(int bar, int position, int kind)
{
    bar = CheckedBar(bar);
    position = qBound(0, position, CurrentBarMax(bar, kind));
    return ToIntSaturated(RoundHalfEven(CurrentAmps(bar, position, kind) * CurrentScale(bar)));
}

QString CurrentLabelText(int bar, int position, const QLocale &locale, int kind)
{
    bar = CheckedBar(bar);
    return FormatPattern(CurrentAmps(bar, position, kind), bar == 0 ? 1 : 2, locale)
        + QLatin1Char('A');
}

} // namespace SettingsMap
