// What quellin-cli makes of a controller's block and a settings file, by the
// settings model: the file that `read` keeps, the image that `write` stores,
// and the changes that `write` (and its dry run) and `diff` name. The dry run
// and the write take the same image, so they always agree.
#pragma once

#include "SettingsFile.h"
#include "SettingsImage.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace Cli
{

// The block as the window shows it, as a settings file of `serial`.
SettingsFileData fileOfRead(const SettingsImage &block, const QString &serial,
    const QDateTime &saved, int model = ControllerModel);

// The image `write` stores for `file` on a controller holding `controller`:
// the file's settings, and the controller's bytes for every setting the file
// leaves out (the currents of a layout-1 file). Empty, and *why, when the
// file cannot go onto this controller.
SettingsImage writeTarget(const SettingsImage &controller, const SettingsImage &file, QString *why);

// The settings a write of `target` changes on `controller`, old and new value.
QList<SettingsFile::Difference> writeChanges(
    const SettingsImage &controller, const SettingsImage &target);

// What `diff` names: the settings of `file` whose values the controller does
// not hold, also those its layout does not have at all (the currents of a
// layout-2 file on a layout-1 controller).
QList<SettingsFile::Difference> fileDifferences(
    const SettingsImage &controller, const SettingsImage &file);

} // namespace Cli
