// The settings file: one controller's settings as UTF-8 JSON that a person can
// read and edit, shared by the window and the command-line tool. Reading
// validates the whole file before it returns anything; writing is atomic.
//
//   { "format": "quellin-settings", "version": 1,   (2 with "exact", below)
//     "model": 1, "layout": 2, "serial": "BADCFE012AFF",
//     "saved": "2026-12-16T10:30:00Z", "working_time_minutes": 125,
//     "settings": { "accelerometer_mode": 3, ..., "position_lamp_current": 0.5 } }
//
// The settings hold the values the block stores, as integers, except the
// deactivation voltage (volts, one decimal) and the currents (amperes: tenths
// for the flash, hundredths for the others). A layout-1 file has no currents.
// "serial", "saved" and "working_time_minutes" are informative: never
// written to a controller.
//
// What a file may hold: exactly what the window can show and store unchanged,
// so that opening a file and pressing "Save" writes the file's bytes, and a
// file written to a controller directly stores nothing the window could not:
//   accelerometer_mode       0, 1, 2, 3 or 255 (non-standard)
//   accelerometer_threshold  the 25 values of the threshold track bar (0, 5, 11, ... 127)
//   accelerometer_filter     0..31 (bits 5..7 are always written as 0)
//   function1_frequency      1..3
//   sos_disabled             true or false
//   activation               a code that the activation list offers with these
//                            options and this SOS choice
//   auto_off_voltage         0..6553.5 V in whole tenths (the two-byte field)
//   options                  0..15, not both position-lamp bits (they exclude
//                            each other); with model 4 bit 2 set
//   currents                 the model's track-bar steps, e.g. flash 4..6.5 A by 0.1
// A value between steps (12.55 V, 0.62 A) is out of range, never rounded.
// The rules are those of the settings model (settings/SettingsRules.h).
//
// Version 2 adds "exact": true for a controller's bytes as read (backups,
// pending records): each setting may then hold any value its bits hold, so
// that writing the file back restores those bytes. A file without it is
// written as version 1, which is read as before.
#pragma once

#include "ControllerModels.h"
#include "SettingsImage.h"
#include "SettingsRules.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

struct SettingsFileData {
    int model = ControllerModel;
    // layout 1 or 2; the written fields (3, 4, 5, 6, 7, 8, 35, with layout 2
    // also 36..38) and the working time at offset 22.
    SettingsImage image;
    QString serial;
    QDateTime saved; // UTC, whole seconds
    // The controller's bytes as read, not only what the window can store.
    bool exact = false;

    friend bool operator==(const SettingsFileData &a, const SettingsFileData &b)
    {
        return a.model == b.model && a.image == b.image && a.serial == b.serial
            && a.saved == b.saved && a.exact == b.exact;
    }
};

namespace SettingsFile
{

constexpr const char *Format = "quellin-settings";
constexpr int FirstVersion = 1;
constexpr int Version = 2;
// Ours are under a kilobyte; anything larger is refused before it is parsed.
constexpr qint64 MaxFileSize = 1024 * 1024;

struct ReadResult {
    bool ok = false;
    SettingsFileData data; // only when ok
    QString error; // the message for the user, in the language in use
    QString key; // the key the error is about, empty when it is about the whole file
    // A settings file of a version after Version: a newer program wrote it.
    bool newerVersion = false;
};

// The file's content, validated. `modelKind` is the model this program serves.
ReadResult parse(const QByteArray &bytes, int modelKind = ControllerModel);
// Reads and validates a file; a file larger than MaxFileSize is not read.
ReadResult read(const QString &path, int modelKind = ControllerModel);

// The reason `data` cannot be written as a file (what reading would refuse),
// empty when it can. Missing fields of the layout count too.
QString problem(const SettingsFileData &data, int modelKind = ControllerModel);
// The file's content; `data` must be free of problem().
QByteArray toJson(const SettingsFileData &data);
// Writes atomically: the old file stays whole until the new one is complete.
// Refuses data with a problem(). On failure *error says why.
bool write(const QString &path, const SettingsFileData &data, QString *error,
    int modelKind = ControllerModel);

// What the window would store for a block read from a controller
// (SettingsRules::normalize).
SettingsImage normalized(const SettingsImage &image, int modelKind = ControllerModel);

// ---- Settings by name ------------------------------------------------------

// The keys of "settings" for a layout, in block order.
QStringList settingKeys(int layout);
// The block offset a key is stored at (sos_disabled and activation share 7);
// -1 for an unknown key.
int offsetOfKey(const QString &key);
// The keys stored at an offset; empty for an offset no key holds.
QStringList keysAtOffset(int offset);
// A setting's value as the file shows it ("12.5", "true", "64"); empty when
// the image has no value for it.
QString valueText(const SettingsImage &image, const QString &key);

struct Difference {
    QString key;
    QString left; // as valueText; empty when `left` has no such setting
    QString right;
};
// The settings whose values differ, in block order. A setting that only one
// image has (currents between layouts 1 and 2) counts as a difference.
QList<Difference> differences(const SettingsImage &left, const SettingsImage &right);

// The message reading a file gives for a setting the model refuses.
QString problemText(const SettingsRules::Problem &problem);

// ---- For formats built on this one (profiles) ---------------------------------

// The JSON object of a file's bytes, with the checks of reading a settings
// file (size, UTF-8, JSON, a key given twice, an object); ok false and the
// error otherwise.
ReadResult readObject(const QByteArray &bytes, QJsonObject *root);
// The bytes of the file at `path`, at most one beyond MaxFileSize; false and
// *error (naming the file) when it cannot be read.
bool readBytes(const QString &path, QByteArray *bytes, QString *error);
// The "settings" object of a file of `image`: every setting the image has,
// as the file writes it.
QJsonObject settingsObject(const SettingsImage &image);
// A "settings" object that names some of the keys: each value checked by
// the settings model as reading a file checks it, except what the settings
// left out decide (the activation list without the options and the SOS
// choice). data.image (layout 2) holds the fields of the keys named, *keys
// the keys in block order.
ReadResult readPartialSettings(
    const QJsonObject &settings, QStringList *keys, int modelKind = ControllerModel);

} // namespace SettingsFile

Q_DECLARE_METATYPE(SettingsFileData)
