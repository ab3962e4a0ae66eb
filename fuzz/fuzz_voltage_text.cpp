// Text typed into the voltage edit, under the user's regional settings.
// Whatever is typed, the value read is finite and bounded, saving refuses
// exactly the voltages that do not fit the field, and the normal form the
// edit shows once it is left reads back as the same value. Layout of an input: one
// byte picks the regional settings, the rest is the text (UTF-8; invalid
// sequences become replacement characters, as a paste would).
#include "FuzzTargets.h"

#include "SettingsMap.h"

#include <QLocale>
#include <QString>
#include <cmath>

namespace
{

const QLocale &localeFor(uint8_t pick)
{
    // Point and comma decimals, space, point, apostrophe and no-break space
    // groups, and locales whose digits are not ASCII.
    static const QLocale locales[] = {
        QLocale::c(),
        QLocale(QLocale::English, QLocale::UnitedStates),
        QLocale(QLocale::German, QLocale::Germany),
        QLocale(QLocale::French, QLocale::France),
        QLocale(QLocale::Polish, QLocale::Poland),
        QLocale(QLocale::Spanish, QLocale::Spain),
        QLocale(QLocale::German, QLocale::Switzerland),
        QLocale(QLocale::Arabic, QLocale::Egypt),
        QLocale(QLocale::Persian, QLocale::Iran),
        QLocale(QLocale::Bengali, QLocale::Bangladesh),
    };
    return locales[pick % (sizeof(locales) / sizeof(locales[0]))];
}

} // namespace

int FuzzTargets::voltageText(const uint8_t *data, size_t size)
{
    if (size == 0 || size > 4096)
        return 0; // an edit line, not a file
    const QLocale &locale = localeFor(data[0]);
    const QString text
        = QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    double value = 0.0;
    if (SettingsMap::TryParseDecimal(text, locale, &value))
        FUZZ_CHECK(std::isfinite(value));
    else
        FUZZ_CHECK(SettingsMap::ParseDecimal(text, locale) == 0.0);

    const qint64 tenths = SettingsMap::VoltageTenthsFromText(text, locale);
    FUZZ_CHECK(tenths >= -qint64(1e18) && tenths <= qint64(1e18));

    quint16 stored = 12345;
    const bool saved = SettingsMap::EncodeVoltage(text, locale, &stored);
    FUZZ_CHECK(saved == SettingsMap::VoltageTenthsFit(tenths));
    FUZZ_CHECK(saved ? qint64(stored) == tenths : stored == 12345);

    // Leaving the edit puts the text into its normal form; that form means
    // the same value (up to where 15 significant digits still hold tenths,
    // far beyond anything that can be saved).
    if (tenths >= -qint64(1e14) && tenths <= qint64(1e14)) {
        const QString shown = SettingsMap::VoltageTextFromTenths(tenths, locale);
        FUZZ_CHECK(SettingsMap::VoltageTenthsFromText(shown, locale) == tenths);
    }
    return 0;
}
