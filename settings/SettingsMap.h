// The layout of the controller's settings block and the encoding of every
// field, as plain functions and tables: no widgets. The window's handlers, the
// reading and the writing all convert through here. Numbers shown to the user
// take the locale as an argument (the window passes QLocale::system()).
#pragma once

#include "ControllerModels.h"
#include "Messages.h"

#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <array>

namespace SettingsMap
{

// ---- Block layout ---------------------------------------------------------

// Offsets from the start of the block (the marker byte).
constexpr int OffsetMarker = 0;
constexpr int OffsetVersion = 1;
constexpr int OffsetAccelMode = 3;
constexpr int OffsetThreshold = 4;
constexpr int OffsetFilter = 5;
constexpr int OffsetFreq1 = 6;
constexpr int OffsetActivation = 7; // SOS flag and activation code
constexpr int OffsetVoltage = 8; // 2 bytes, tenths of a volt
constexpr int OffsetWorkTime = 22; // 4 bytes, minutes, read only
constexpr int OffsetOptions = 35;
constexpr int OffsetCurrent1 = 36; // flash, tenths of an ampere
constexpr int OffsetCurrent2 = 37; // flashlight, hundredths of an ampere
constexpr int OffsetCurrent3 = 38; // position lamp, hundredths of an ampere

constexpr int SettingsMarker = 170;

// The block's fields, the one description of its layout: in reading order,
// which is also the order of writing (the working time is read only), each
// with its width and the lowest layout version that has it. Every list
// below, and the settings model's rows, are taken from it.
struct BlockField {
    int offset;
    int width; // bytes, little-endian, unsigned
    int layout; // the lowest layout version that has the field
    bool written; // saving stores it
};
constexpr std::array<BlockField, 11> BlockLayout = { {
    { OffsetAccelMode, 1, 1, true },
    { OffsetThreshold, 1, 1, true },
    { OffsetFilter, 1, 1, true },
    { OffsetFreq1, 1, 1, true },
    { OffsetActivation, 1, 1, true },
    { OffsetVoltage, 2, 1, true },
    { OffsetWorkTime, 4, 1, false },
    { OffsetOptions, 1, 1, true },
    { OffsetCurrent1, 1, 2, true },
    { OffsetCurrent2, 1, 2, true },
    { OffsetCurrent3, 1, 2, true },
} };

// The field at `offset`; a field of width 0 for an offset that is none.
constexpr BlockField FieldAt(int offset)
{
    for (const BlockField &field : BlockLayout)
        if (field.offset == offset)
            return field;
    return { offset, 0, 0, false };
}

struct SettingsField {
    int offset;
    int width; // bytes, little-endian, unsigned
};

// The fields that reading visits, in order. Layout 1 visits the first eight,
// layout 2 all eleven.
constexpr std::array<SettingsField, BlockLayout.size()> SettingsTable = [] {
    std::array<SettingsField, BlockLayout.size()> table {};
    for (size_t i = 0; i < BlockLayout.size(); ++i)
        table[i] = { BlockLayout[i].offset, BlockLayout[i].width };
    return table;
}();

// One field that writing stores, in the order it is written.
struct WriteField {
    int offset;
    int width; // bytes
    int layout; // the lowest layout version that has the field
};
constexpr size_t WrittenFieldCount = [] {
    size_t count = 0;
    for (const BlockField &field : BlockLayout)
        count += field.written ? 1 : 0;
    return count;
}();
constexpr std::array<WriteField, WrittenFieldCount> WriteTable = [] {
    std::array<WriteField, WrittenFieldCount> table {};
    size_t i = 0;
    for (const BlockField &field : BlockLayout)
        if (field.written)
            table[i++] = { field.offset, field.width, field.layout };
    return table;
}();

// Number of SettingsTable entries a layout version uses: 8 for 1, 11 for 2,
// 0 for a version this program does not know.
int FieldCount(int layoutVersion);
inline bool LayoutSupported(int layoutVersion)
{
    return FieldCount(layoutVersion) > 0;
}

// ---- Rounding ---------------------------------------------------------------

// Nearest integer, exact halves to the even neighbour (63.5 -> 64,
// 102.5 -> 102), independent of the floating-point rounding mode.
double RoundHalfEven(double x);

// ---- Number texts -----------------------------------------------------------

// Every number text has Latin digits and a plain minus; only the decimal
// separator is the locale's.

// Shortest decimal text with at most 15 significant digits, no trailing
// zeros, no group separators: 10,5; 11; 0,125 in a comma locale.
QString FormatGeneral(double value, const QLocale &locale);

// The patterns "0.#" (maxDecimals 1) and "0.##" (maxDecimals 2): at least one
// integer digit, at most maxDecimals decimals, zero decimals and a bare
// separator dropped: 4; 4,5; 0,6; 0,65; 1.
QString FormatPattern(double value, int maxDecimals, const QLocale &locale);

// Reads a decimal typed by the user. Blanks around it are ignored; the point
// and the comma are both taken as the decimal separator (as is the locale's
// own), group separators are not accepted. Returns false for text that is
// empty, unreadable or not finite.
bool TryParseDecimal(const QString &text, const QLocale &locale, double *value);
// The same, with unreadable text counting as 0.
double ParseDecimal(const QString &text, const QLocale &locale);

// ---- Offset 3: accelerometer mode ------------------------------------------

constexpr int AccelOff = 0;
constexpr int AccelHighSens = 1;
constexpr int AccelMidSens = 2;
constexpr int AccelLowSens = 3;
constexpr int AccelCustom = 255; // non-standard: threshold and filters as shown

// A stored mode code as the Tag of the radio button to check; unknown -> 255.
int AccelModeFromStored(int stored);
// The byte to store for the checked button's Tag (-1 = none checked -> 0).
int AccelModeToStored(int checkedTag);

// What choosing a standard mode puts into the threshold and filter controls.
struct AccelPreset {
    int thresholdPosition;
    bool setsFilters; // false: the filter controls stay as they are
    int lowPassTag;
    bool highPassOn;
    int highPassTag;
};
// nullptr for the non-standard mode (and unknown codes): nothing is preset.
const AccelPreset *AccelPresetFor(int mode);

// ---- Offset 4: accelerometer threshold -------------------------------------

constexpr int ThresholdMaxPosition = 24;

// Track-bar position (0..24) for a stored byte; values above 127 give 24.
int ThresholdPositionFromStored(int stored);
// Stored byte (0..127) for a track-bar position.
int ThresholdStoredFromPosition(int position);
// "Off" (current text) at position 0, else the position followed by "G".
QString ThresholdLabelText(int position);

// ---- Offset 5: accelerometer filter byte -----------------------------------

constexpr int FilterLowPassMask = 24;
constexpr int FilterHighPassOnMask = 4;
constexpr int FilterHighPassMask = 3;

struct FilterSettings {
    int lowPassTag; // 0, 8, 16 or 24
    bool highPassOn;
    int highPassTag; // 0..3
};

// Tags of the checked buttons, -1 when none is checked (that part is then 0).
int EncodeFilterByte(int lowPassTag, bool highPassOn, int highPassTag);
FilterSettings DecodeFilterByte(int stored); // bits 5..7 ignored

// The high-pass cut-off of choice 0..3 under a low-pass choice: base 1, 2, 8
// or 20 (low-pass Tags 0, 8, 16, 24) divided by 2^choice.
double HighPassCutoff(int lowPassTag, int choice);
// The four captions of RBHPc0..RBHPc3 in the general form.
QStringList HighPassCaptions(int lowPassTag, const QLocale &locale);

// ---- Offset 6: frequency of function 1 -------------------------------------

// A stored code as the Tag to check: 1, 2 or 3; anything else -> 1.
int Freq1FromStored(int stored);
// The byte to store for the checked button's Tag (-1 = none checked -> 1).
int Freq1ToStored(int checkedTag);

// ---- Offset 7: SOS flag and automatic activation ---------------------------

constexpr int DisableSosMask = 128;
constexpr int ActivationCodeMask = 127;

// The functions the controller can switch on by itself, by their code.
constexpr int ActivationOff = 0;
constexpr int ActivationSingleFlashes = 1; // with the position lamp under CBTailLight1
constexpr int ActivationSingleFlashesWithLamp = 2; // the lamp as additional function
constexpr int ActivationDoubleFlashes = 3;
constexpr int ActivationTripleFlashes = 4;
constexpr int ActivationFlashlight = 5;
constexpr int ActivationSos = 6;
// The controller's code table has no entry for "Only navigation lights". It
// gets 7, the first code the table leaves free: the code of any listed
// function would make the controller start that function, and reading it
// back would show that function instead of this item.
constexpr int ActivationOnlyNaviLights = 7;

struct ActivationByte {
    bool disableSos;
    int code; // ActivationCode, 0..127
};
ActivationByte DecodeActivationByte(int stored);
// code is the chosen item's code; below 0 (nothing chosen) stores 0.
int EncodeActivationByte(int code, bool disableSos);

// One item of CBAutoStart: its text and the code of its function.
struct ActivationChoice {
    Msg text;
    int code;
};
// The items of CBAutoStart in list order for the state of the option boxes.
QList<ActivationChoice> ActivationChoices(
    bool disableSos, bool onlyNaviLights, bool tailLight1, bool tailLight2);

// The position to select for a code read from the controller, given the
// codes of the list's items in order: the item that carries the code; code 2
// without its item falls to single flashes. -1 when the list has neither: it
// keeps its selection.
int ActivationIndexForCode(const QList<int> &itemCodes, int code);

// ---- Offset 8: automatic deactivation voltage ------------------------------

constexpr qint64 MaxVoltageTenths = 65535;

// round(volts x 10) of the text, 0 for unreadable text. May be negative or
// beyond 16 bits (saturated far beyond); see VoltageTenthsFit.
qint64 VoltageTenthsFromText(const QString &text, const QLocale &locale);
// Whether the value can be stored in the two-byte field (0..65535).
inline bool VoltageTenthsFit(qint64 tenths)
{
    return tenths >= 0 && tenths <= MaxVoltageTenths;
}
// The text of EValue for a value in tenths: volts in the general form.
QString VoltageTextFromTenths(qint64 tenths, const QLocale &locale);
// The field's value for the text; false (and *stored untouched) when the
// voltage is negative or above 6553.5 V, so that saving can refuse it.
bool EncodeVoltage(const QString &text, const QLocale &locale, quint16 *stored);

// ---- Offset 22: working time -----------------------------------------------

// The current text of "Working time: %d hours, %d minutes" for the minutes.
QString WorkTimeText(quint32 minutes);

// ---- Offset 35: option bits -------------------------------------------------

constexpr int OptionTailLight1 = 1;
constexpr int OptionTailLight2 = 2;
constexpr int OptionGroundConnected = 4;
constexpr int OptionOnlyNaviLights = 8;

struct OptionBits {
    bool tailLight1;
    bool tailLight2;
    bool groundConnected;
    bool onlyNaviLights;
};
OptionBits DecodeOptionBits(int stored); // bits 4..7 ignored
int EncodeOptionBits(const OptionBits &options);

// ---- Offsets 36..38: LED currents (layout 2) -------------------------------
// bar is 0 for TB1 (flash), 1 for TB2 (flashlight), 2 for TB3 (position lamp).

constexpr int CurrentBarCount = 3;

// The track-bar position that "Restore default currents" and a stored 0 give.
int DefaultCurrentPosition(int bar);
// round((max - min) / step) of the model.
int CurrentBarMax(int bar, int kind = ControllerModel);
// Amperes shown for a position.
double CurrentAmps(int bar, int position, int kind = ControllerModel);
// Position for a stored byte: 0 gives the default; otherwise the nearest
// step, limited to 0..CurrentBarMax.
int CurrentPositionFromStored(int bar, int stored, int kind = ControllerModel);
// Stored byte for a position (limited to 0..CurrentBarMax first).
int CurrentStoredFromPosition(int bar, int position, int kind = ControllerModel);
// The value label: "0.#" for TB1, "0.##" for TB2/TB3, followed by "A".
QString CurrentLabelText(int bar, int position, const QLocale &locale, int kind = ControllerModel);

} // namespace SettingsMap
