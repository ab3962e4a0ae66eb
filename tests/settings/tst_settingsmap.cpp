// The settings memory map: every field's encoding both ways, the number texts
// in comma and point locales, and the refusal of voltages that do not fit.
#include "Messages.h"
#include "SettingsMap.h"

#include <QtTest>

using namespace SettingsMap;

namespace
{
// The two locales differ in their decimal separator, comma against point, and are passed to each
// call explicitly. A result therefore depends on the argument and never on the locale of the
// machine that runs the tests.
const QLocale German(QLocale::German, QLocale::Germany);
const QLocale English(QLocale::English, QLocale::UnitedStates);
} // namespace

// QtTest pairs each slot with the "_data" slot of the same name: that one declares columns and
// rows, and the test then runs once per row, fetching the columns by name with QFETCH. A slot
// without such a partner runs once. The tests keep no member state; the message texts are the one
// thing they change that outlives a test.
class TestSettingsMap : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this before each test and each data row. workTime() replaces a message text at
    // its end, so without the reset its second row would get "1 h 1 min" where "Working time: 1
    // hours, 1 minutes" is expected.
    void init() { Messages::resetAll(); }

    void layoutVersions();
    void roundHalfEven_data();
    void roundHalfEven();

    void thresholdWritten_data();
    void thresholdWritten();
    void thresholdRead_data();
    void thresholdRead();
    void thresholdLabel();

    void currentsWritten_data();
    void currentsWritten();
    void currentsRead_data();
    void currentsRead();
    void currentBarMax_data();
    void currentBarMax();
    void currentLabels_data();
    void currentLabels();

    void filterByte_data();
    void filterByte();
    void highPassCaptions_data();
    void highPassCaptions();
    void optionBits();
    void modeAndFrequencyCodes_data();
    void modeAndFrequencyCodes();
    void accelPresets_data();
    void accelPresets();

    void activationChoices_data();
    void activationChoices();
    void activationIndexForCode_data();
    void activationIndexForCode();
    void activationWithoutNavigationItemAsBefore();
    void activationByte();

    void formats_data();
    void formats();
    void parseDecimal_data();
    void parseDecimal();
    void voltageTenths_data();
    void voltageTenths();
    void voltageText_data();
    void voltageText();
    void shownVoltageReadsBack_data();
    void shownVoltageReadsBack();
    void voltageRefusedWhenItDoesNotFit_data();
    void voltageRefusedWhenItDoesNotFit();

    void workTime_data();
    void workTime();
};

void TestSettingsMap::layoutVersions()
{
    // The count is also the test for a known layout: versions 0 and 3 give 0, so a loop over the
    // fields of an unknown version does nothing.
    QCOMPARE(FieldCount(1), 8);
    QCOMPARE(FieldCount(2), 11);
    QCOMPARE(FieldCount(0), 0);
    QCOMPARE(FieldCount(3), 0);
    QVERIFY(!LayoutSupported(0));
    // Layout 1 ends with the option bits; layout 2 adds the three currents.
    QCOMPARE(SettingsTable[FieldCount(1) - 1].offset, OffsetOptions);
    // The table is in layout order, so the first 8 entries serve layout 1 and indexes 8 to 10 are
    // what layout 2 adds. A field inserted in the middle would shift both the counts and these
    // indexes.
    QCOMPARE(SettingsTable[8].offset, 36);
    QCOMPARE(SettingsTable[10].offset, 38);
    // Every field is one byte wide except the one at offset 8, with two bytes, and the one at
    // offset 22, with four. A wrong width would make a read take in its neighbour's bytes.
    for (const SettingsField &field : SettingsTable)
        QCOMPARE(field.width, field.offset == 8 ? 2 : field.offset == 22 ? 4 : 1);
}

void TestSettingsMap::roundHalfEven_data()
{
    // An exact half goes to the even neighbour: 63.5 lies between 63 and 64 and gives 64, while
    // 102.5 gives 102, where std::round would give 103. The halves used here are exact in binary,
    // so these rows test the tie rule and not a representation error.
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("rounded");
    QTest::newRow("63.5") << 63.5 << 64.0;
    QTest::newRow("102.5") << 102.5 << 102.0;
    QTest::newRow("0.5") << 0.5 << 0.0;
    QTest::newRow("1.5") << 1.5 << 2.0;
    QTest::newRow("2.5") << 2.5 << 2.0;
    QTest::newRow("2.4999") << 2.4999 << 2.0;
    QTest::newRow("2.5001") << 2.5001 << 3.0;
    // Negative halves follow the same rule, neither away from zero nor towards it: -1.5 goes down
    // to -2, -2.5 goes up to -2.
    QTest::newRow("-1.5") << -1.5 << -2.0;
    QTest::newRow("-2.5") << -2.5 << -2.0;
    QTest::newRow("-2.6") << -2.6 << -3.0;
    // A double of this size has no fraction and fits no integer type, so it must come back
    // unchanged. Rounding by way of an integer cast would break on it.
    QTest::newRow("huge") << 1.0e300 << 1.0e300;
}

void TestSettingsMap::roundHalfEven()
{
    QFETCH(double, x);
    QFETCH(double, rounded);
    QCOMPARE(RoundHalfEven(x), rounded);
}

void TestSettingsMap::thresholdWritten_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("stored");
    // The values are position * 127 / 24, rounded: position 20 gives 105.83 and is stored as 106.
    // Position 12 is the one exact half, 63.5, and goes to the even 64. Neighbours lie 5 or 6
    // apart, so no two positions share a byte and each can be read back.
    const int table[25] = { 0, 5, 11, 16, 21, 26, 32, 37, 42, 48, 53, 58, 64, 69, 74, 79, 85, 90,
        95, 101, 106, 111, 116, 122, 127 };
    for (int p = 0; p <= 24; ++p)
        QTest::addRow("position %d", p) << p << table[p];
}

void TestSettingsMap::thresholdWritten()
{
    QFETCH(int, position);
    QFETCH(int, stored);
    QCOMPARE(ThresholdStoredFromPosition(position), stored);
    // Reading must undo writing for all 25 positions, or opening the settings and saving them
    // unchanged would move the threshold.
    QCOMPARE(ThresholdPositionFromStored(stored), position);
}

void TestSettingsMap::thresholdRead_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("position");
    // Bytes that no position writes go to the nearest one: 3 * 24 / 127 is 0.57 and gives position
    // 1. Above 127 the result is limited to 24; without the limit, 255 would give 48, which is
    // outside the scale.
    QTest::newRow("0") << 0 << 0;
    QTest::newRow("3") << 3 << 1;
    QTest::newRow("64") << 64 << 12;
    QTest::newRow("127") << 127 << 24;
    QTest::newRow("128") << 128 << 24;
    QTest::newRow("200") << 200 << 24;
    QTest::newRow("255") << 255 << 24;
}

void TestSettingsMap::thresholdRead()
{
    QFETCH(int, stored);
    QFETCH(int, position);
    QCOMPARE(ThresholdPositionFromStored(stored), position);
}

void TestSettingsMap::thresholdLabel()
{
    QCOMPARE(ThresholdLabelText(20), QStringLiteral("20G"));
    QCOMPARE(ThresholdLabelText(0), QStringLiteral("Off"));
    // The text for position 0 is looked up at each call. A label that kept its first text would
    // still say "Off" after the language has changed.
    Messages::setText(Msg::TresholdOff, QStringLiteral("Aus"));
    QCOMPARE(ThresholdLabelText(0), QStringLiteral("Aus"));
}

// Model 1: TB1 writes 40 + p, TB2 60 + 5p, TB3 35 + 5p.
void TestSettingsMap::currentsWritten_data()
{
    // A row holds the bar's index, the byte at position 0, the bytes added per step and the last
    // position. TB1 thus writes 40 to 65, TB2 60 to 130 and TB3 35 to 70. Compared with the labels
    // in currentLabels_data(), TB1 counts in tenths of an ampere and the other two in hundredths.
    QTest::addColumn<int>("bar");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("stride");
    QTest::addColumn<int>("max");
    QTest::newRow("TB1") << 0 << 40 << 1 << 25;
    QTest::newRow("TB2") << 1 << 60 << 5 << 14;
    QTest::newRow("TB3") << 2 << 35 << 5 << 7;
}

void TestSettingsMap::currentsWritten()
{
    QFETCH(int, bar);
    QFETCH(int, first);
    QFETCH(int, stride);
    QFETCH(int, max);
    // The limit is checked first because it also bounds the loop below: with a limit that is too
    // small, the loop would pass without trying the upper positions.
    QCOMPARE(CurrentBarMax(bar, 1), max);
    for (int p = 0; p <= max; ++p) {
        const int stored = CurrentStoredFromPosition(bar, p, 1);
        // The loop makes no data rows, so the message carries the position; a bare comparison
        // would not say which step failed.
        QVERIFY2(stored == first + stride * p,
            qPrintable(QStringLiteral("position %1 gave %2").arg(p).arg(stored)));
        QCOMPARE(CurrentPositionFromStored(bar, stored, 1), p);
    }
}

// Model 1 readings of every byte: v = 0 gives the default position; otherwise
// the nearest step from `first` (no exact halves occur), limited to 0..max.
void TestSettingsMap::currentsRead_data()
{
    // The column "zeroPosition" differs from 0 for TB1 only. Its byte 0 must show position 10, the
    // byte 50, although limiting alone would give position 0.
    QTest::addColumn<int>("bar");
    QTest::addColumn<int>("zeroPosition");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("stride");
    QTest::addColumn<int>("max");
    QTest::newRow("TB1") << 0 << 10 << 40 << 1 << 25;
    QTest::newRow("TB2") << 1 << 0 << 60 << 5 << 14;
    QTest::newRow("TB3") << 2 << 0 << 35 << 5 << 7;
}

void TestSettingsMap::currentsRead()
{
    QFETCH(int, bar);
    QFETCH(int, zeroPosition);
    QFETCH(int, first);
    QFETCH(int, stride);
    QFETCH(int, max);
    for (int v = 0; v <= 255; ++v) {
        // Adding half the stride before the integer division rounds to the nearest step. On TB2
        // byte 62 gives (62 - 60 + 2) / 5 = 0 and byte 63 gives 5 / 5 = 1. Bytes below the first
        // value come out as 0 or negative and are raised to 0; byte 255 gives 39 and is limited to
        // 14.
        const int expected
            = v == 0 ? zeroPosition : qBound(0, (v - first + stride / 2) / stride, max);
        const int position = CurrentPositionFromStored(bar, v, 1);
        QVERIFY2(position == expected,
            qPrintable(
                QStringLiteral("byte %1 gave %2, expected %3").arg(v).arg(position).arg(expected)));
    }
    // The boundaries the table names.
    if (bar == 1) {
        // These checks use plain numbers, so they hold independently of the formula above. Byte
        // 128 already reaches the last position, since (128 - 60 + 2) / 5 is 14, although that
        // position writes 130.
        QCOMPARE(CurrentPositionFromStored(bar, 62, 1), 0);
        QCOMPARE(CurrentPositionFromStored(bar, 63, 1), 1);
        QCOMPARE(CurrentPositionFromStored(bar, 128, 1), 14);
        // A flashlight byte of 62 comes back as 60.
        QCOMPARE(CurrentStoredFromPosition(bar, CurrentPositionFromStored(bar, 62, 1), 1), 60);
    } else if (bar == 2) {
        // The middle between the steps 35 and 40 is 37.5, so 37 belongs to the lower one and 38 to
        // the upper. In the same way 68 is nearer to 70 than to 65.
        QCOMPARE(CurrentPositionFromStored(bar, 37, 1), 0);
        QCOMPARE(CurrentPositionFromStored(bar, 38, 1), 1);
        QCOMPARE(CurrentPositionFromStored(bar, 68, 1), 7);
    } else {
        // A flash byte of 0 shows 5.0 A and is written back as 50.
        QCOMPARE(CurrentStoredFromPosition(bar, CurrentPositionFromStored(bar, 0, 1), 1), 50);
        // Just outside 40 to 65 the position stops at the ends. Byte 39 goes to position 0 and not
        // to the default: only byte 0 counts as not set.
        QCOMPARE(CurrentPositionFromStored(bar, 39, 1), 0);
        QCOMPARE(CurrentPositionFromStored(bar, 66, 1), 25);
    }
}

void TestSettingsMap::currentBarMax_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("max1");
    QTest::addColumn<int>("max2");
    QTest::addColumn<int>("max3");
    // The limits depend on the kind as well as on the bar. Kind 3 has no limits of its own and
    // takes the general ones, 30, 26 and 13, which differ from those of kinds 2 and 4 on either
    // side of it.
    QTest::newRow("model 1") << 1 << 25 << 14 << 7;
    QTest::newRow("model 2") << 2 << 15 << 16 << 8;
    QTest::newRow("model 4") << 4 << 40 << 16 << 8;
    QTest::newRow("other") << 3 << 30 << 26 << 13;
}

void TestSettingsMap::currentBarMax()
{
    QFETCH(int, kind);
    QFETCH(int, max1);
    QFETCH(int, max2);
    QFETCH(int, max3);
    QCOMPARE(CurrentBarMax(0, kind), max1);
    QCOMPARE(CurrentBarMax(1, kind), max2);
    QCOMPARE(CurrentBarMax(2, kind), max3);
}

void TestSettingsMap::currentLabels_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<int>("bar");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("text");
    // The label is the byte's value in amperes with trailing zeros dropped, so TB1 position 0
    // reads "4A" and not "4,0A". TB2 position 1 is byte 65 and reads "0,65A", which needs a second
    // decimal that TB1 never does.
    QTest::newRow("TB1 min") << German << 0 << 0 << "4A";
    QTest::newRow("TB1 default") << German << 0 << 10 << "5A";
    QTest::newRow("TB1 half") << German << 0 << 5 << "4,5A";
    QTest::newRow("TB1 max") << German << 0 << 25 << "6,5A";
    QTest::newRow("TB1 point") << English << 0 << 5 << "4.5A";
    QTest::newRow("TB2 min") << German << 1 << 0 << "0,6A";
    QTest::newRow("TB2 step") << German << 1 << 1 << "0,65A";
    QTest::newRow("TB2 max") << German << 1 << 14 << "1,3A";
    QTest::newRow("TB2 point") << English << 1 << 1 << "0.65A";
    QTest::newRow("TB3 min") << German << 2 << 0 << "0,35A";
    QTest::newRow("TB3 max") << German << 2 << 7 << "0,7A";
}

void TestSettingsMap::currentLabels()
{
    QFETCH(QLocale, locale);
    QFETCH(int, bar);
    QFETCH(int, position);
    QFETCH(QString, text);
    QCOMPARE(CurrentLabelText(bar, position, locale, 1), text);
}

void TestSettingsMap::filterByte_data()
{
    QTest::addColumn<int>("lowPass");
    QTest::addColumn<bool>("highPassOn");
    QTest::addColumn<int>("highPass");
    QTest::addColumn<int>("stored");
    // The low-pass tag is already the value of bits 3 and 4, bit 2 says that the high-pass filter
    // is on, and bits 0 and 1 hold its choice. So 16 + 4 + 0 is 20 here, and 8 + 4 + 1 is 13 in
    // the 74 Hz row.
    QTest::newRow("292 Hz, HPF c0") << 16 << true << 0 << 20;
    QTest::newRow("37 Hz, HPF c3") << 0 << true << 3 << 7;
    // A filter that is off keeps its choice: 24 + 2 gives 26 with bit 2 clear. Dropping the 2
    // would lose the user's selection when the filter is switched on again.
    QTest::newRow("780 Hz, HPF off, c2") << 24 << false << 2 << 26;
    QTest::newRow("74 Hz, HPF c1") << 8 << true << 1 << 13;
    QTest::newRow("nothing") << 0 << false << 0 << 0;
}

void TestSettingsMap::filterByte()
{
    QFETCH(int, lowPass);
    QFETCH(bool, highPassOn);
    QFETCH(int, highPass);
    QFETCH(int, stored);
    QCOMPARE(EncodeFilterByte(lowPass, highPassOn, highPass), stored);
    // Bits 5..7 are ignored on reading.
    for (int junk : { 0, 0x20, 0xE0 }) {
        // With the junk 0xE0, the byte 20 becomes 0xF4 and must still decode as 20. Encoding the
        // decoded parts gives 20 again, so the upper bits are lost at the next save.
        const FilterSettings decoded = DecodeFilterByte(stored | junk);
        QCOMPARE(decoded.lowPassTag, lowPass);
        QCOMPARE(decoded.highPassOn, highPassOn);
        QCOMPARE(decoded.highPassTag, highPass);
        QCOMPARE(
            EncodeFilterByte(decoded.lowPassTag, decoded.highPassOn, decoded.highPassTag), stored);
    }
    // A group with no checked button (-1) contributes nothing.
    QCOMPARE(EncodeFilterByte(-1, highPassOn, highPass), stored & ~FilterLowPassMask);
    // -1 has all bits set, so combining it into the byte unchecked would fill every field. For the
    // 37 Hz row, which stores 7, the on bit alone must remain, 4.
    QCOMPARE(EncodeFilterByte(lowPass, highPassOn, -1), stored & ~FilterHighPassMask);
}

void TestSettingsMap::highPassCaptions_data()
{
    QTest::addColumn<int>("lowPass");
    QTest::addColumn<QStringList>("captions");
    // The captions depend on the low-pass choice, and each is half the one before it. The number
    // of decimals follows the value, from "20" to "0,125", so a fixed count would either pad or
    // cut some of them.
    QTest::newRow("37") << 0 << QStringList { "1", "0,5", "0,25", "0,125" };
    QTest::newRow("74") << 8 << QStringList { "2", "1", "0,5", "0,25" };
    QTest::newRow("292") << 16 << QStringList { "8", "4", "2", "1" };
    QTest::newRow("780") << 24 << QStringList { "20", "10", "5", "2,5" };
}

void TestSettingsMap::highPassCaptions()
{
    QFETCH(int, lowPass);
    QFETCH(QStringList, captions);
    QCOMPARE(HighPassCaptions(lowPass, German), captions);
}

void TestSettingsMap::optionBits()
{
    // The four flags are bits 0 to 3 of the byte. With every bit set, each flag must be true
    // whatever the upper half holds.
    const OptionBits all = DecodeOptionBits(0xFF);
    QVERIFY(all.tailLight1 && all.tailLight2 && all.groundConnected && all.onlyNaviLights);
    // Bits 4..7 read as set come back as 0.
    QCOMPARE(EncodeOptionBits(DecodeOptionBits(0xF5)), 5);
    // 0xF5 and 0xFA have opposite low halves, so between them each of the four bits is carried
    // through once set and once clear.
    QCOMPARE(EncodeOptionBits(DecodeOptionBits(0xFA)), 10);
    const OptionBits second = DecodeOptionBits(2);
    // A single set bit shows up swapped flags, which the byte with all bits set cannot do.
    QVERIFY(!second.tailLight1 && second.tailLight2 && !second.groundConnected
        && !second.onlyNaviLights);
    // The braces fill the members in the order of their declaration, so reordering the struct
    // would change these bytes without a compile error. The first flag is worth 1; the third and
    // fourth together make 4 + 8 = 12.
    QCOMPARE(EncodeOptionBits({ true, false, false, false }), 1);
    QCOMPARE(EncodeOptionBits({ false, false, true, true }), 12);
}

void TestSettingsMap::modeAndFrequencyCodes_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("accelMode");
    QTest::addColumn<int>("freq1");
    // Both readers take the same bytes but treat bad ones differently. The mode knows 0 to 3 and
    // turns anything else into 255; the frequency knows 1 to 3 and falls back to 1, also for 0.
    QTest::newRow("0") << 0 << 0 << 1;
    QTest::newRow("1") << 1 << 1 << 1;
    QTest::newRow("2") << 2 << 2 << 2;
    QTest::newRow("3") << 3 << 3 << 3;
    QTest::newRow("4") << 4 << 255 << 1;
    QTest::newRow("7") << 7 << 255 << 1;
    QTest::newRow("254") << 254 << 255 << 1;
    QTest::newRow("255") << 255 << 255 << 1;
}

void TestSettingsMap::modeAndFrequencyCodes()
{
    QFETCH(int, stored);
    QFETCH(int, accelMode);
    QFETCH(int, freq1);
    QCOMPARE(AccelModeFromStored(stored), accelMode);
    // Writing does not restore an unknown byte: 7 is read as mode 255 and stored as 255. After
    // that one change, reading and writing agree.
    QCOMPARE(AccelModeToStored(AccelModeFromStored(stored)), accelMode);
    QCOMPARE(Freq1FromStored(stored), freq1);
    QCOMPARE(Freq1ToStored(Freq1FromStored(stored)), freq1);
    // No checked button.
    QCOMPARE(AccelModeToStored(-1), 0);
    // With nothing chosen the frequency is stored as 1, not 0 as for the mode, because 0 is not
    // one of its codes.
    QCOMPARE(Freq1ToStored(-1), 1);
}

// Choosing a standard mode and saving writes these bytes at offsets 4 and 5.
void TestSettingsMap::accelPresets_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("threshold");
    QTest::addColumn<int>("filter");
    // This is the filter byte of the state that accelPresets() starts from, 24 + 2 = 26. The two
    // must be changed together, or the "off" row would compare with a state that was never shown.
    const int untouched = EncodeFilterByte(24, false, 2);
    QTest::newRow("off") << AccelOff << 0 << untouched;
    // The threshold byte 106 belongs to position 20, and the filter byte 20 is 16 + 4. Medium and
    // low sensitivity share the highest threshold, 127, and differ only in the filter.
    QTest::newRow("high") << AccelHighSens << 106 << 20;
    QTest::newRow("medium") << AccelMidSens << 127 << 20;
    QTest::newRow("low") << AccelLowSens << 127 << 7;
}

void TestSettingsMap::accelPresets()
{
    QFETCH(int, mode);
    QFETCH(int, threshold);
    QFETCH(int, filter);
    FilterSettings shown { 24, false, 2 };
    const AccelPreset *preset = AccelPresetFor(mode);
    // QVERIFY leaves the function on a null pointer, so the lines below may use the preset.
    QVERIFY(preset);
    // "Off" sets a threshold but no filters. Copying its filter members regardless would overwrite
    // what the user had chosen.
    if (preset->setsFilters)
        shown = { preset->lowPassTag, preset->highPassOn, preset->highPassTag };
    QCOMPARE(ThresholdStoredFromPosition(preset->thresholdPosition), threshold);
    QCOMPARE(EncodeFilterByte(shown.lowPassTag, shown.highPassOn, shown.highPassTag), filter);
    // The custom mode has no preset and gives null, so a caller must check the pointer before
    // reading from it.
    QVERIFY(!AccelPresetFor(AccelCustom));
}

void TestSettingsMap::activationChoices_data()
{
    QTest::addColumn<bool>("disableSos");
    QTest::addColumn<bool>("onlyNaviLights");
    QTest::addColumn<bool>("tailLight1");
    QTest::addColumn<bool>("tailLight2");
    QTest::addColumn<QList<int>>("codes");
    // The lists are in display order, not sorted by code. Code 2 is offered only with
    // "tailLight2", code 6 disappears when SOS is disabled, and "tailLight1" changes a text but
    // never the list.
    QTest::newRow("no options") << false << false << false << false
                                << QList<int> { 0, 1, 3, 4, 5, 6 };
    QTest::newRow("lamp in function 1")
        << false << false << true << false << QList<int> { 0, 1, 3, 4, 5, 6 };
    QTest::newRow("lamp as additional function")
        << false << false << false << true << QList<int> { 0, 1, 2, 3, 4, 5, 6 };
    QTest::newRow("SOS off") << true << false << false << false << QList<int> { 0, 1, 3, 4, 5 };
    // Code 7 comes directly after 0 and moves all later items down by one. From here on the place
    // in the list no longer tells the code, hence ActivationIndexForCode().
    QTest::newRow("navigation lights")
        << false << true << false << false << QList<int> { 0, 7, 1, 3, 4, 5, 6 };
    QTest::newRow("navigation lights, additional lamp, SOS off")
        << true << true << false << true << QList<int> { 0, 7, 1, 2, 3, 4, 5 };
}

void TestSettingsMap::activationChoices()
{
    QFETCH(bool, disableSos);
    QFETCH(bool, onlyNaviLights);
    QFETCH(bool, tailLight1);
    QFETCH(bool, tailLight2);
    QFETCH(QList<int>, codes);

    const QList<ActivationChoice> choices
        = ActivationChoices(disableSos, onlyNaviLights, tailLight1, tailLight2);
    QList<int> shownCodes;
    for (const ActivationChoice &choice : choices) {
        shownCodes << choice.code;
        // Each text names the function of its code.
        const Msg expected[]
            = { Msg::AutoStartDisabled, tailLight1 ? Msg::OneFlashWithTail : Msg::OneFlash,
                  Msg::OneFlashWithTail, Msg::TwoFlashes, Msg::ThreeFlashes, Msg::Flashlight,
                  Msg::Sos, Msg::OnlyNavigationLights };
        // The array above is indexed by the code, with one entry for each of 0 to 7. A new code
        // needs an entry there first, or this line reads past the end.
        QCOMPARE(Messages::id(choice.text), Messages::id(expected[choice.code]));
    }
    QCOMPARE(shownCodes, codes);
}

void TestSettingsMap::activationIndexForCode_data()
{
    QTest::addColumn<QList<int>>("codes");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("index");
    const QList<int> navi { 0, 7, 1, 3, 4, 5, 6 };
    QTest::newRow("navigation lights item") << navi << 7 << 1;
    QTest::newRow("single flashes after it") << navi << 1 << 2;
    QTest::newRow("double flashes") << navi << 3 << 3;
    QTest::newRow("S.O.S.") << navi << 6 << 6;
    // Code 2 is missing from this list and falls back to code 1, a single flash too, at index 2.
    // It is the one code with a substitute; the others give -1 when they are not offered.
    QTest::newRow("additional lamp without its item") << navi << 2 << 2;
    QTest::newRow("additional lamp with its item")
        << QList<int> { 0, 7, 1, 2, 3, 4, 5, 6 } << 2 << 3;
    QTest::newRow("S.O.S. not offered") << QList<int> { 0, 7, 1, 3, 4, 5 } << 6 << -1;
    QTest::newRow("navigation lights not offered") << QList<int> { 0, 1, 3, 4, 5, 6 } << 7 << -1;
    QTest::newRow("unknown code") << navi << 100 << -1;
    // The substitute for code 2 is absent as well, so the search must end with -1 and not with an
    // index into an empty list.
    QTest::newRow("empty list") << QList<int>() << 2 << -1;
}

void TestSettingsMap::activationIndexForCode()
{
    QFETCH(QList<int>, codes);
    QFETCH(int, code);
    QFETCH(int, index);
    QCOMPARE(ActivationIndexForCode(codes, code), index);
}

void TestSettingsMap::activationWithoutNavigationItemAsBefore()
{
    // Without "Only navigation lights" the codes follow the list position:
    // with the additional lamp the index is the code, without it every code
    // above 1 sits one place lower (code 2 on "Single flashes").
    for (const bool tailLight2 : { false, true }) {
        for (const bool disableSos : { false, true }) {
            for (const bool tailLight1 : { false, true }) {
                QList<int> codes;
                for (const ActivationChoice &choice :
                    ActivationChoices(disableSos, false, tailLight1, tailLight2))
                    codes << choice.code;
                for (int index = 0; index < codes.size(); ++index) {
                    // Without the additional lamp the list is 0, 1, 3, 4, 5, 6, so index 2 stands
                    // for code 3. The first two places are the same in both lists.
                    const int code = !tailLight2 && index > 1 ? index + 1 : index;
                    QCOMPARE(EncodeActivationByte(codes[index], disableSos),
                        code + (disableSos ? 128 : 0));
                }
                // The loop takes every value of the code bits, not only the codes in use. Code 7
                // is looked for in lists that lack it and, like everything beyond the end, must
                // give -1.
                for (int code = 0; code <= ActivationCodeMask; ++code) {
                    const int index = !tailLight2 && code > 1 ? code - 1 : code;
                    QCOMPARE(
                        ActivationIndexForCode(codes, code), index < codes.size() ? index : -1);
                }
            }
        }
    }
}

void TestSettingsMap::activationByte()
{
    // Nothing selected counts as "Do not activate".
    QCOMPARE(EncodeActivationByte(-1, false), 0);
    QCOMPARE(EncodeActivationByte(-1, true), 128);
    // The SOS flag is the top bit and the code fills the seven below it: 128 + 7 is 135. The byte
    // 0x86 read next is 128 + 6.
    QCOMPARE(EncodeActivationByte(ActivationOnlyNaviLights, true), 135);

    const ActivationByte sos = DecodeActivationByte(0x86);
    QVERIFY(sos.disableSos);
    QCOMPARE(sos.code, 6);
    const ActivationByte plain = DecodeActivationByte(0x06);
    QVERIFY(!plain.disableSos);
    QCOMPARE(plain.code, 6);
    QCOMPARE(DecodeActivationByte(0x1FF).code, 127); // only the low byte counts
}

void TestSettingsMap::formats_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals"); // -1: general form
    QTest::addColumn<QString>("text");
    QTest::newRow("general 10,5") << German << 10.5 << -1 << "10,5";
    QTest::newRow("general 11") << German << 11.0 << -1 << "11";
    QTest::newRow("general 0,125") << German << 0.125 << -1 << "0,125";
    // Grouping would give "6.553,5", which the parser refuses because it holds both separators.
    // The shown text could then not be read back.
    QTest::newRow("general no grouping") << German << 6553.5 << -1 << "6553,5";
    // The sum of 0.1 and 0.2 is slightly above 0.3 as a double. Fifteen significant digits hide
    // the difference; seventeen would show it.
    QTest::newRow("general 15 digits") << German << 0.1 + 0.2 << -1 << "0,3";
    QTest::newRow("general zero") << German << 0.0 << -1 << "0";
    QTest::newRow("general point") << English << 1234.5 << -1 << "1234.5";
    QTest::newRow("general C") << QLocale::c() << 10.5 << -1 << "10.5";
    // In the pattern form the count of decimals is an upper limit: unused places and a separator
    // left at the end are dropped.
    QTest::newRow("0.# 4") << German << 4.0 << 1 << "4";
    QTest::newRow("0.# 4,5") << German << 4.5 << 1 << "4,5";
    QTest::newRow("0.# rounds") << German << 4.54 << 1 << "4,5";
    QTest::newRow("0.## 0,6") << German << 0.6 << 2 << "0,6";
    QTest::newRow("0.## 0,65") << German << 0.65 << 2 << "0,65";
    QTest::newRow("0.## 1") << German << 1.0 << 2 << "1";
    // Dropping zeros must stop at the separator, or "10,00" would shrink to "1".
    QTest::newRow("0.## 10") << German << 10.0 << 2 << "10";
    QTest::newRow("0.## no grouping") << English << 1234.5 << 2 << "1234.5";
    // The value rounds to zero, and the sign must go with it: "-0" is never shown.
    QTest::newRow("0.## tiny negative") << German << -0.001 << 2 << "0";
    // Latin digits everywhere; only the separator is the locale's.
    const QLocale arabic(QLocale::Arabic, QLocale::Egypt);
    const QLocale persian(QLocale::Persian, QLocale::Iran);
    const QLocale bengali(QLocale::Bengali, QLocale::Bangladesh);
    // U+066B is the Arabic decimal separator. The digits stay 0 to 9, although these locales have
    // digits of their own, and the minus in the next row is the plain ASCII one.
    QTest::newRow("general Arabic") << arabic << 12.5 << -1 << QStringLiteral("12\u066B5");
    QTest::newRow("general Arabic negative") << arabic << -0.5 << -1 << QStringLiteral("-0\u066B5");
    QTest::newRow("general Persian 11") << persian << 11.0 << -1 << "11";
    QTest::newRow("high-pass Persian") << persian << 0.125 << -1 << QStringLiteral("0\u066B125");
    QTest::newRow("0.# Arabic") << arabic << 4.5 << 1 << QStringLiteral("4\u066B5");
    QTest::newRow("0.## Persian") << persian << 0.35 << 2 << QStringLiteral("0\u066B35");
    QTest::newRow("0.## Persian 10") << persian << 10.0 << 2 << "10";
    QTest::newRow("0.## Bengali") << bengali << 0.65 << 2 << "0.65";
}

void TestSettingsMap::formats()
{
    QFETCH(QLocale, locale);
    QFETCH(double, value);
    QFETCH(int, decimals);
    QFETCH(QString, text);
    const QString formatted
        = decimals < 0 ? FormatGeneral(value, locale) : FormatPattern(value, decimals, locale);
    QCOMPARE(formatted, text);
}

void TestSettingsMap::parseDecimal_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<double>("value");
    // Comma and point are both decimal separators in every locale, so a user may type either one
    // whatever the system is set to.
    QTest::newRow("point") << "10.5" << true << 10.5;
    QTest::newRow("comma") << "10,5" << true << 10.5;
    QTest::newRow("blanks") << " 10,5 " << true << 10.5;
    QTest::newRow("tab") << "\t12\t" << true << 12.0;
    QTest::newRow("whole") << "22" << true << 22.0;
    QTest::newRow("negative") << "-3,5" << true << -3.5;
    // A single separator is never taken for grouping. Read by the German rules "1.000" would be a
    // thousand, which for a voltage is a large error.
    QTest::newRow("1.000 is one") << "1.000" << true << 1.0;
    QTest::newRow("1,000 is one") << "1,000" << true << 1.0;
    QTest::newRow("empty") << "" << false << 0.0;
    QTest::newRow("blank") << "   " << false << 0.0;
    QTest::newRow("letters") << "abc" << false << 0.0;
    QTest::newRow("unit") << "10,5V" << false << 0.0;
    // Text with both separators, or with the same one twice, is refused rather than interpreted.
    QTest::newRow("grouped comma") << "1.000,5" << false << 0.0;
    QTest::newRow("grouped point") << "1,000.5" << false << 0.0;
    QTest::newRow("two points") << "10.5.1" << false << 0.0;
    QTest::newRow("two commas") << "10,5,1" << false << 0.0;
    QTest::newRow("inner blank") << "10 5" << false << 0.0;
    // Qt's own number conversion accepts "inf" and "nan", so these words have to be turned away
    // separately.
    QTest::newRow("infinity") << "inf" << false << 0.0;
    QTest::newRow("nan") << "nan" << false << 0.0;
}

// The same answers in a comma locale and in point locales.
void TestSettingsMap::parseDecimal()
{
    QFETCH(QString, text);
    QFETCH(bool, readable);
    QFETCH(double, value);
    for (const QLocale &locale : { German, English, QLocale::c() }) {
        // No row expects -99, so a call that reports success without storing a value fails the
        // last comparison.
        double parsed = -99.0;
        QCOMPARE(TryParseDecimal(text, locale, &parsed), readable);
        // ParseDecimal() returns 0 for unreadable text and so cannot tell "abc" from "0". A caller
        // that must know the difference needs the result of TryParseDecimal().
        QCOMPARE(ParseDecimal(text, locale), value);
        if (readable)
            QCOMPARE(parsed, value);
    }
}

void TestSettingsMap::voltageTenths_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("tenths");
    // 10.25 * 10 is exactly 102.5 and goes to the even 102; ordinary rounding would give 103.
    QTest::newRow("10,25 half to even") << "10,25" << qint64(102);
    QTest::newRow("10.25 half to even") << "10.25" << qint64(102);
    QTest::newRow("12,34") << "12,34" << qint64(123);
    QTest::newRow("10,54") << "10,54" << qint64(105);
    QTest::newRow("10,56") << "10,56" << qint64(106);
    QTest::newRow("10.5 preset") << "10.5" << qint64(105);
    QTest::newRow("junk is 0") << "abc" << qint64(0);
    QTest::newRow("empty is 0") << "" << qint64(0);
    // Negative values are passed on as they are. Turned into 0 here, they would look like "off" to
    // the range check, which could then no longer refuse them.
    QTest::newRow("negative") << "-1" << qint64(-10);
}

void TestSettingsMap::voltageTenths()
{
    QFETCH(QString, text);
    QFETCH(qint64, tenths);
    QCOMPARE(VoltageTenthsFromText(text, German), tenths);
    QCOMPARE(VoltageTenthsFromText(text, English), tenths);
}

void TestSettingsMap::voltageText_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<qint64>("tenths");
    QTest::addColumn<QString>("text");
    QTest::newRow("120") << German << qint64(120) << "12";
    QTest::newRow("125 comma") << German << qint64(125) << "12,5";
    QTest::newRow("125 point") << English << qint64(125) << "12.5";
    QTest::newRow("125 C") << QLocale::c() << qint64(125) << "12.5";
    QTest::newRow("off") << German << qint64(0) << "0";
    QTest::newRow("largest") << German << qint64(65535) << "6553,5";
    QTest::newRow("125 Arabic") << QLocale(QLocale::Arabic, QLocale::Egypt) << qint64(125)
                                << QStringLiteral("12\u066B5");
    QTest::newRow("largest Persian") << QLocale(QLocale::Persian, QLocale::Iran) << qint64(65535)
                                     << QStringLiteral("6553\u066B5");
}

void TestSettingsMap::voltageText()
{
    QFETCH(QLocale, locale);
    QFETCH(qint64, tenths);
    QFETCH(QString, text);
    QCOMPARE(VoltageTextFromTenths(tenths, locale), text);
    // The text must mean the same number when read again in its own locale, also with the Arabic
    // separator and with 65535, the largest value of 16 bits.
    QCOMPARE(VoltageTenthsFromText(text, locale), tenths);
}

// The text that leaving the edit shows means the value it was made from,
// also where the minus sign carries a direction mark.
void TestSettingsMap::shownVoltageReadsBack_data()
{
    QTest::addColumn<QLocale>("locale");
    // The locales were taken for their minus signs: Swedish uses U+2212, while Hebrew, Arabic and
    // Persian add a direction mark. A parser that knew only the ASCII hyphen could fail on text
    // made by such a locale.
    for (const QLocale &locale : { German, QLocale(QLocale::Persian, QLocale::Iran),
             QLocale(QLocale::Arabic, QLocale::Egypt), QLocale(QLocale::Hebrew, QLocale::Israel),
             QLocale(QLocale::Swedish, QLocale::Sweden) })
        QTest::newRow(qPrintable(locale.name())) << locale;
}

void TestSettingsMap::shownVoltageReadsBack()
{
    QFETCH(QLocale, locale);
    for (const qint64 tenths :
        { qint64(-5), qint64(-125), qint64(0), qint64(105), qint64(65535) }) {
        const QString shown = VoltageTextFromTenths(tenths, locale);
        QCOMPARE(VoltageTenthsFromText(shown, locale), tenths);
        quint16 stored = 7;
        // Negative texts are read back correctly and yet refused for storing. Reading and range
        // check are separate steps, and of these values only -5 and -125 fail the second.
        QCOMPARE(EncodeVoltage(shown, locale, &stored), tenths >= 0);
    }
}

void TestSettingsMap::voltageRefusedWhenItDoesNotFit_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("fits");
    QTest::addColumn<int>("stored");
    QTest::newRow("off") << "0" << true << 0;
    QTest::newRow("junk is off") << "abc" << true << 0;
    QTest::newRow("13,5") << "13,5" << true << 135;
    QTest::newRow("largest") << "6553,5" << true << 65535;
    // 65536 needs a seventeenth bit. Cut down to 16 bits it would be stored as 0, which means
    // "off", so it must be refused.
    QTest::newRow("just above") << "6553,6" << false << 0;
    QTest::newRow("far above") << "100000" << false << 0;
    // Ten times this value is beyond even a 64-bit integer, and converting such a double is
    // undefined in C++. The limit must take effect before the conversion.
    QTest::newRow("huge") << "1e300" << false << 0;
    QTest::newRow("negative") << "-0,1" << false << 0;
    QTest::newRow("negative volt") << "-12" << false << 0;
    // The range is checked after rounding: -0.4 tenths becomes 0 and fits, whereas "-0,1" becomes
    // -1 and does not.
    QTest::newRow("rounds to zero") << "-0,04" << true << 0;
}

void TestSettingsMap::voltageRefusedWhenItDoesNotFit()
{
    QFETCH(QString, text);
    QFETCH(bool, fits);
    QFETCH(int, stored);
    QCOMPARE(VoltageTenthsFit(VoltageTenthsFromText(text, German)), fits);
    // No row stores 4242. Finding it unchanged after a refusal shows that the target is written
    // only on success, so a caller keeps its old value.
    quint16 encoded = 4242;
    QCOMPARE(EncodeVoltage(text, German, &encoded), fits);
    QCOMPARE(int(encoded), fits ? stored : 4242);
}

void TestSettingsMap::workTime_data()
{
    QTest::addColumn<quint32>("minutes");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0u << "Working time: 0 hours, 0 minutes";
    QTest::newRow("61") << 61u << "Working time: 1 hours, 1 minutes";
    QTest::newRow("125") << 125u << "Working time: 2 hours, 5 minutes";
    // 4294967295 minutes are 71582788 * 60 + 15. Treated as a signed 32-bit number, the same bits
    // would be -1.
    QTest::newRow("unsigned max") << 0xFFFFFFFFu << "Working time: 71582788 hours, 15 minutes";
}

void TestSettingsMap::workTime()
{
    QFETCH(quint32, minutes);
    QFETCH(QString, text);
    QCOMPARE(WorkTimeText(minutes), text);
    // The current text of the message is used, as after a language switch.
    Messages::setText(Msg::WorkTimeFormat, QStringLiteral("%d h %d min"));
    // The message is a pattern with two "%d" places, filled with the hours first and then the
    // minutes; a translation has to keep both in that order.
    QCOMPARE(WorkTimeText(125), QStringLiteral("2 h 5 min"));
}

QTEST_GUILESS_MAIN(TestSettingsMap)
#include "tst_settingsmap.moc"
