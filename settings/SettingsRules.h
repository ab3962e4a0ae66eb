// The settings block described once, as data: every setting (the keys of the
// settings file) with where it lives in the block, where it exists, its unit
// and caption, its encoding, and the values it allows given the rest of the
// block. The window, the files, the backups and quellin-cli ask this model;
// none of them keeps a rule of its own. No widgets.
//
// A setting's value is what the block stores in its bits, unscaled: the
// volts and amperes are shown from it with `scale`. An image may leave a
// setting out (its field is absent); writing it then keeps the controller's
// bytes (overlay).
#pragma once

#include "ControllerModels.h"
#include "SettingsImage.h"
#include "SettingsMap.h"

#include <QList>
#include <QString>
#include <QtGlobal>

namespace SettingsRules
{

enum class Unit {
    None,
    Volts,
    Amperes,
};

enum class Type {
    Choice, // one of a list of codes
    Flag, // one bit: 0 or 1
    Bits, // a set of bits
    Steps, // the steps of a scale (threshold, currents)
    Number, // a whole number of units of 1/scale (the voltage)
};

// A set of values: a range or a list.
struct Allowed {
    bool isRange = false; // low..high in steps of 1
    quint32 low = 0;
    quint32 high = 0;
    QList<quint32> values; // when !isRange, ascending
    bool contains(quint32 value) const;
};

struct Setting {
    const char *key; // the settings file's key
    int offset; // field in the block
    int width; // bytes of the field, little-endian
    quint32 mask; // the field's bits that hold this setting
    int shift; // of the lowest bit of mask
    int layout; // the lowest layout version that has it
    Type type;
    Unit unit;
    int scale; // stored units per unit: 10 for tenths, 100 for hundredths
    const char *caption; // catalog id of its control's caption
    int bar; // current bar 0..2 of a current, else -1
    // The rules: the values the window shows and stores unchanged, given the
    // rest of the block (`block`) and the model; the highest value the window
    // knows whatever the rest (0: those of `allowed`); and what the window
    // stores for a value read, given the settings it already shows.
    Allowed (*allowed)(const SettingsImage &block, int model);
    quint32 known;
    quint32 (*normal)(quint32 stored, const SettingsImage &shown, int model);
};

// Every setting, in block order (the order of the settings file).
const QList<Setting> &settings();
// nullptr for a key that is not a setting.
const Setting *find(const QString &key);
// The settings a block of `layout` has (on every model: a model without the
// current controls still writes the currents of a layout-2 block).
QList<const Setting *> settingsOf(int layout);
bool existsIn(const Setting &setting, int layout);
// The fields a block of `layout` has that settings are kept in, in block
// order (the working time is not a setting).
QList<int> offsetsOf(int layout);

// ---- Encoding --------------------------------------------------------------

bool has(const SettingsImage &image, const Setting &setting);
// The setting's value in the image; 0 when the image leaves it out.
quint32 value(const SettingsImage &image, const Setting &setting);
// Puts the value into the setting's bits, keeping the field's other bits
// (0 when the field was absent). Bits beyond the setting's are dropped.
void setValue(SettingsImage *image, const Setting &setting, quint32 value);
// The largest value the setting's bits hold.
quint32 maxValue(const Setting &setting);

// ---- What is allowed --------------------------------------------------------

// The values the window can show and store unchanged for the setting, given
// the rest of `block` (the activation list depends on the options and the
// SOS choice) and the model.
Allowed allowed(const Setting &setting, const SettingsImage &block, int model = ControllerModel);
// The settings whose values shape what `setting` allows (the activation list
// follows the options and the SOS choice); empty for most.
QList<const Setting *> shapers(const Setting &setting);
// The values the setting may take at all, whatever the rest of the block:
// for the activation the codes of the list's items (0..7), for the options
// the bits of the four boxes (0..15); otherwise allowed().
Allowed range(const Setting &setting, const SettingsImage &block, int model = ControllerModel);

// The activation list of the window for these options and SOS choice: the
// items in list order, each with its text and its code.
QList<SettingsMap::ActivationChoice> activationChoices(quint32 options, bool sosDisabled);
// The code the window selects for a code read with these options and SOS
// choice: the item's own code, the single flashes for code 2 without its
// item; -1 when the list has no item for it (the list keeps its selection).
int resolveActivation(quint32 code, quint32 options, bool sosDisabled);

// The 25 stored thresholds of the track bar, position 0 to 24.
QList<quint32> thresholdValues();
// The stored bytes of a current bar's positions, lowest first.
QList<quint32> currentValues(int bar, int model = ControllerModel);

// ---- The block as a whole ---------------------------------------------------

// What the window stores for a block read from a controller (a window whose
// activation list has nothing chosen yet: a code without an item becomes
// "Do not activate"). Settings the image leaves out stay out; the working
// time and the layout are kept. normalize(normalize(x)) == normalize(x).
SettingsImage normalize(const SettingsImage &image, int model = ControllerModel);

struct Problem {
    enum class Reason {
        OutOfRange, // not a value of the setting, whatever the rest
        BothPositionLamps, // options: bits 0 and 1 exclude each other
        GroundMissing, // options: the model always stores bit 2
        NotInList, // activation: no item with these options and SOS choice
    };
    QString key;
    quint32 value = 0;
    Reason reason = Reason::OutOfRange;
    Allowed allowed;
};
// The settings of `image` that the window cannot show and store unchanged,
// in block order; empty when normalize(image) == image for every setting.
QList<Problem> validate(const SettingsImage &image, int model = ControllerModel);
// The settings whose bits do not fit their field (an exact image: any byte
// a controller may hold is allowed).
QList<Problem> validateExact(const SettingsImage &image);

struct Difference {
    QString key;
    bool inOld = false;
    bool inNew = false;
    quint32 oldValue = 0;
    quint32 newValue = 0;
};
// The settings whose values differ between two images, in block order; a
// setting that only one of them has counts as a difference.
QList<Difference> differences(const SettingsImage &oldImage, const SettingsImage &newImage);

// What a write of `image` stores on a controller holding `controller`: the
// controller's block with the image's settings put in; every setting the
// image leaves out keeps the controller's bytes. The result has the
// controller's layout and no working time.
SettingsImage overlay(const SettingsImage &controller, const SettingsImage &image);

// The value as the settings file shows it ("12.5", "true", "64").
QString valueText(const Setting &setting, quint32 value);

} // namespace SettingsRules
