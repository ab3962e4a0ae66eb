/*
 * Merges and compares settings images and keeps no state of its own. The target of a write and the
 * image built for a diff both end in writeChanges(), so the two treat the work time offset alike.
 */
#include "CliSettings.h"

#include "SettingsRules.h"

namespace Cli
{

SettingsFileData fileOfRead(
    const SettingsImage &block, const QString &serial, const QDateTime &saved, int model)
{
    SettingsFileData data;
    data.model = model;
    data.image = SettingsRules::normalize(block, model);
    data.serial = serial;
    data.saved = saved;
    return data;
}

SettingsImage writeTarget(const SettingsImage &controller, const SettingsImage &file, QString *why)
{
    // Checked before the overlay: a layout 2 file on a layout 1 controller ends here, an equal or
    // lower layout goes on.
    if (file.layout > controller.layout) {
        *why = QStringLiteral("the file holds the currents of settings layout %1; this controller "
                              "has layout %2 without them: nothing written")
                   .arg(file.layout)
                   .arg(controller.layout);
        return {};
    }
    return SettingsRules::overlay(controller, file);
}

QList<SettingsFile::Difference> writeChanges(
    const SettingsImage &controller, const SettingsImage &target)
{
    SettingsImage before = controller;
    before.fields.remove(SettingsMap::OffsetWorkTime);
    return SettingsFile::differences(before, target);
}

QList<SettingsFile::Difference> fileDifferences(
    const SettingsImage &controller, const SettingsImage &file)
{
    SettingsImage compared = SettingsRules::overlay(controller, file);
    // The overlay leaves out what the controller's layout lacks; those settings are put back from
    // the file so that they count as differences.
    for (const SettingsRules::Setting &setting : SettingsRules::settings())
        if (SettingsRules::has(file, setting) && !SettingsRules::has(compared, setting))
            SettingsRules::setValue(&compared, setting, SettingsRules::value(file, setting));
    return writeChanges(controller, compared);
}

} // namespace Cli
