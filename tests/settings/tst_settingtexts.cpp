// Every setting's caption and values in the window's words, in English and
// German, from the catalogs without a window; and the activation item as the
// list shows it beside the block's options.
#include "SettingTexts.h"
#include "SettingsMap.h"
#include "SettingsRules.h"
#include "WindowTexts.h"

#include <QtTest>

using namespace SettingsMap;

// Each data-driven slot takes its rows from the slot with the same name plus `_data`. The language
// is set through a static call rather than on an object, so it carries over from one row to the
// next until something sets it again.
class TestSettingTexts : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this after every data row, a failed one too. It matters most for
    // activationBesideOptions, which expects English texts but selects no language itself, while
    // values leaves German set at the end of each row.
    void cleanup() { WindowTexts::useBuiltInLanguage(QStringLiteral("en")); }

    void captions_data();
    void captions();
    void values_data();
    void values();
    void activationBesideOptions();
};

// Each entry of the table becomes two rows, one per language, named like "en activation", so a
// failure names the language as well as the setting.
void TestSettingTexts::captions_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("caption");
    const QList<std::array<const char *, 3>> rows {
        { "accelerometer_mode", "Accelerometer", "Beschleunigungssensor" },
        { "accelerometer_threshold", "Threshold", "Schwelle" },
        { "accelerometer_filter", "Low-pass filter cut-off frequency, High-pass filter",
            "Grenzfrequenz des Tiefpassfilters, Hochpassfilter" },
        { "function1_frequency", "Frequency of the function 1", "Frequenz der Funktion 1" },
        { "sos_disabled", "Deactivate SOS as the function 5", "SOS als Funktion 5 deaktivieren" },
        { "activation", "Automatic activation after connecting to power supply",
            "Automatisches Einschalten nach Anschluss an die Stromversorgung" },
        { "auto_off_voltage", "Automatic deactivation while the battery is discharged",
            "Automatische Abschaltung bei entladener Batterie" },
        { "options", "Position lamp in function 1, Position lamp as an additional function",
            "Positionslampe in Funktion 1, Positionslampe als Zusatzfunktion" },
        { "flash_current", "Current adjust: Flash", "Stromeinstellung: Blitz" },
        { "flashlight_current", "Current adjust: Flashlight", "Stromeinstellung: Taschenlampe" },
        { "position_lamp_current", "Current adjust: Position lamp",
            "Stromeinstellung: Positionslampe" },
    };
    // A setting added to the rules without an entry here fails at this count, before a single row
    // is made. Only the sizes are compared, so the keys still have to be spelled as the rules
    // spell them.
    QCOMPARE(rows.size(), SettingsRules::settings().size());
    for (const auto &[key, english, german] : rows) {
        QTest::addRow("en %s", key) << "en" << key << QString::fromUtf8(english);
        QTest::addRow("de %s", key) << "de" << key << QString::fromUtf8(german);
    }
}

void TestSettingTexts::captions()
{
    QFETCH(QString, language);
    QFETCH(QString, key);
    QFETCH(QString, caption);
    QVERIFY(WindowTexts::useBuiltInLanguage(language));
    // The result of find is dereferenced as it comes, so every key in the table must be one the
    // rules know.
    QCOMPARE(SettingTexts::caption(*SettingsRules::find(key)), caption);
}

// The rows mix ordinary values with ones at or past the edge of what a setting can mean. A value
// without words of its own is expected as "code" and its number, so an odd byte from a controller
// is still shown and not hidden.
void TestSettingTexts::values_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<quint32>("value");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("german");
    // The row's name joins key and value, as in "activation 9", so one setting can have many rows
    // with distinct names. Both languages travel in one row because values checks them one after
    // the other.
    const auto row = [](const char *key, quint32 value, const char *english, const char *german) {
        QTest::addRow("%s %u", key, value)
            << key << value << QString::fromUtf8(english) << QString::fromUtf8(german);
    };
    row("accelerometer_mode", AccelLowSens, "low sensitivity", "niedrige Empfindlichkeit");
    row("accelerometer_mode", AccelCustom, "Non-standard", "Benutzerdefiniert");
    row("accelerometer_mode", 7, "code 7", "Code 7");
    row("accelerometer_threshold", 0, "Off", "Ausgeschaltet");
    row("accelerometer_threshold", quint32(ThresholdStoredFromPosition(20)), "20G", "20G");
    row("accelerometer_threshold", quint32(ThresholdStoredFromPosition(20)) + 1, "code 107",
        "Code 107");
    // Low-pass 292 with the high-pass filter on at its first choice; the
    // lowest low-pass without it; the highest of both.
    row("accelerometer_filter", 16 + FilterHighPassOnMask, "292, 8", "292, 8");
    // 31 is 24 + 7: the top low-pass step with all three lower bits set. 32 needs a bit above
    // these five, so it is no filter choice and falls back to its code.
    row("accelerometer_filter", 0, "37, off", "37, aus");
    row("accelerometer_filter", 31, "780, 2.5", "780, 2.5");
    row("accelerometer_filter", 32, "code 32", "Code 32");
    row("function1_frequency", 1, "43 flashes per minute", "43 Blitze pro Minute");
    row("function1_frequency", 3, "55 flashes per minute", "55 Blitze pro Minute");
    // Zero is not a general "off": here it is an unknown code, since the frequencies start at 1,
    // while the threshold and the voltage do show it as off.
    row("function1_frequency", 0, "code 0", "Code 0");
    row("sos_disabled", 1, "yes", "ja");
    row("sos_disabled", 0, "no", "nein");
    row("activation", ActivationOff, "Do not activate", "Lass nicht an");
    row("activation", ActivationSingleFlashesWithLamp, "Single flashes + Position lamp",
        "Einzelblitze + Positionslampe");
    row("activation", ActivationSos, "S.O.S.", "S.O.S.");
    row("activation", ActivationOnlyNaviLights, "Only navigation lights", "Nur Navigationslichter");
    row("activation", 9, "code 9", "Code 9");
    // The voltage is stored in tenths: 125 gives 12.5 V, and 110 gives "11 V" without a trailing
    // zero. German keeps the decimal point. Even 65535, the largest two-byte value, is shown as
    // volts and not as a code.
    row("auto_off_voltage", 125, "12.5 V", "12.5 V");
    row("auto_off_voltage", 110, "11 V", "11 V");
    row("auto_off_voltage", 0, "off", "aus");
    row("auto_off_voltage", 65535, "6553.5 V", "6553.5 V");
    row("options", 0, "none", "keine");
    // The ground box has no German text: the window keeps its English one.
    row("options", OptionTailLight1 | OptionGroundConnected,
        "Position lamp in function 1, Groud always connected",
        "Positionslampe in Funktion 1, Groud always connected");
    row("options", 16, "code 16", "Code 16");
    // The currents do not share a unit. The flash counts tenths of an ampere, so 55 is 5.5 A; the
    // other two count hundredths, so 100 is 1 A and 35 is 0.35 A. Zero stays "0 A" and is not
    // called off.
    row("flash_current", 55, "5.5 A", "5.5 A");
    row("flash_current", 0, "0 A", "0 A");
    row("flashlight_current", 100, "1 A", "1 A");
    row("position_lamp_current", 35, "0.35 A", "0.35 A");
}

// The same setting and value are put into words twice with a change of language between, which
// also shows that the words follow the current language at each call.
void TestSettingTexts::values()
{
    QFETCH(QString, key);
    QFETCH(quint32, value);
    QFETCH(QString, english);
    QFETCH(QString, german);
    const SettingsRules::Setting &setting = *SettingsRules::find(key);
    QVERIFY(WindowTexts::useBuiltInLanguage(QStringLiteral("en")));
    QCOMPARE(SettingTexts::valueWords(setting, value), english);
    QVERIFY(WindowTexts::useBuiltInLanguage(QStringLiteral("de")));
    QCOMPARE(SettingTexts::valueWords(setting, value), german);
}

// The activation code alone does not settle its words: with the block given, the options stored
// beside it count too. The same code is therefore asked for with and without the block.
void TestSettingTexts::activationBesideOptions()
{
    const SettingsRules::Setting &activation = *SettingsRules::find(QStringLiteral("activation"));
    SettingsImage block;
    block.layout = 1;
    block.set(OffsetOptions, OptionTailLight1);
    block.set(OffsetActivation, ActivationSingleFlashes);
    QCOMPARE(SettingTexts::valueWords(activation, ActivationSingleFlashes, block),
        QStringLiteral("Single flashes + Position lamp"));
    QCOMPARE(SettingTexts::valueWords(activation, ActivationSingleFlashes),
        QStringLiteral("Single flashes"));
    // SOS has no item while it is deactivated: the code's own words.
    block.set(OffsetActivation, DisableSosMask | ActivationSos);
    // The block's byte carries the disabling bit along with the code, but the value passed in is
    // the bare code, as in the calls above.
    QCOMPARE(SettingTexts::valueWords(activation, ActivationSos, block), QStringLiteral("S.O.S."));

    // The old value comes before the new one: 2 is 50 flashes and 3 is 55.
    QCOMPARE(
        SettingTexts::changeLine(*SettingsRules::find(QStringLiteral("function1_frequency")), 2, 3),
        QStringLiteral(
            "Frequency of the function 1: 50 flashes per minute -> 55 flashes per minute"));
}

QTEST_GUILESS_MAIN(TestSettingTexts)
#include "tst_settingtexts.moc"
