// A profile: the settings to give controllers, read from a settings file
// (every setting of its layout) or from a partial profile that names only
// some and leaves the others of each controller as they are:
//
//   { "format": "quellin-profile", "version": 1, "model": 1,
//     "settings": { "accelerometer_threshold": 64, "auto_off_voltage": 12.5 } }
//
// Every value is checked by the settings model as a settings file's is;
// what the settings left out decide (the activation list without the options
// and the SOS choice) is checked against each controller's block when the
// profile goes onto it.
#pragma once

#include "SettingsFile.h"

#include <QList>
#include <QString>
#include <QStringList>

struct SettingsProfile {
    static constexpr const char *Format = "quellin-profile";
    static constexpr int Version = 1;

    struct ReadResult;

    int model = ControllerModel;
    bool wholeFile = false; // read from a settings file
    // The lowest settings layout that has every setting named (2 with a current).
    int layout = 1;
    QStringList keys; // the settings it sets, in block order
    SettingsImage values; // their stored values

    static ReadResult parse(const QByteArray &bytes, int modelKind = ControllerModel);
    // A file larger than SettingsFile::MaxFileSize is not read.
    static ReadResult read(const QString &path, int modelKind = ControllerModel);
    static SettingsProfile fromFile(const SettingsFileData &file);
    // A partial profile of the settings `keys` (unknown ones left out) as
    // `image` holds them: what "Save to file..." keeps of chosen settings.
    static SettingsProfile chosen(
        const SettingsImage &image, const QStringList &keys, int modelKind = ControllerModel);

    // The profile file's content (format quellin-profile, whatever it was read from).
    QByteArray toJson() const;
    // Writes atomically; refuses a profile that would not read back as
    // itself. On failure *error says why.
    bool write(const QString &path, QString *error) const;

    // What a write of the profile stores on a controller holding `block`
    // (SettingsRules::overlay): the named settings put in, every other
    // setting with the controller's bytes exactly as they are. Empty, and
    // *why, when the profile cannot go onto this controller (a current on
    // layout 1; a combination the window cannot show, such as an activation
    // the list does not offer with the controller's options).
    SettingsImage applyTo(
        const SettingsImage &block, QString *why, int modelKind = ControllerModel) const;
    // The block offsets of `keys`, each once, in block order.
    static QList<int> offsetsOf(const QStringList &keys);

private:
    // The named settings as an image for overlay: a field shared with a
    // setting not named holds the controller's bits of that one.
    SettingsImage onto(const SettingsImage &block) const;
};

struct SettingsProfile::ReadResult {
    bool ok = false;
    SettingsProfile profile; // only when ok
    QString error; // for the user, in the language in use
    QString key; // the key the error is about, if any
};
