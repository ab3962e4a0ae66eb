// The settings in the window's words, for any reader without widgets (the
// window's questions and lists, quellin-cli's human lines): a setting's
// caption as its control names it, and a stored value as the controls show
// it, with its unit. In the language in use, numbers with the window's
// decimal separator.
#pragma once

#include "ControllerModels.h"
#include "SettingsRules.h"

#include <QLocale>
#include <QString>

namespace SettingTexts
{

// The setting's caption as the window names it ("Frequency of the function 1");
// the options name the boxes that `model` shows.
QString caption(const SettingsRules::Setting &setting, int model = ControllerModel);

// A stored value in the window's words, with its unit: "50 flashes per minute",
// "yes", "12.5 V", "0.35 A", an activation item's text; "code 9" for a value
// no control shows. `model` for the current ranges.
QString valueWords(
    const SettingsRules::Setting &setting, quint32 value, int model = ControllerModel);
// The same with the activation item as the list shows it beside the options
// and the SOS choice of `block` (code 1 with the position lamp in function 1
// is "Single flashes + Position lamp").
QString valueWords(const SettingsRules::Setting &setting, quint32 value, const SettingsImage &block,
    int model = ControllerModel);

// "Caption: old -> new" for a setting that a change takes from `from` to `to`.
QString changeLine(
    const SettingsRules::Setting &setting, quint32 from, quint32 to, int model = ControllerModel);

// The same with the values' words beside the blocks they come from.
QString changeLine(const SettingsRules::Setting &setting, quint32 from, quint32 to,
    const SettingsImage &before, const SettingsImage &after, int model = ControllerModel);

// The decimal separator of the numbers above: the user's regional settings.
inline QLocale numberLocale()
{
    return QLocale::system();
}

} // namespace SettingTexts
