// One binding per setting of the window: the setting, the controls that show
// it (a change of any of them is a change of the setting), the control its
// difference marker is placed at, its caption, and how a value is put into
// the controls and taken from them. SettingsBinding and the difference
// markers work from this table, so no other list of the controls exists.
#pragma once

#include "SettingsRules.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>

class QWidget;
class SettingsControls;
class SettingsForm;

struct SettingBinding {
    const SettingsRules::Setting *setting = nullptr;
    QList<QObject *> controls;
    QWidget *anchor = nullptr;
    // Puts `value` into the controls (their reactions run, as for the
    // user's edit); the setting's field keeps its other bits as shown.
    std::function<void(quint32 value)> put;
    // The value the controls show; false when they show none that fits.
    std::function<bool(quint32 *value)> take;

    QString key() const { return QString::fromLatin1(setting->key); }
    QString caption(int model) const;
};

// The bindings of every setting, in block order, on `controls` through
// `form` (which knows the encoding of each field).
QList<SettingBinding> settingBindings(SettingsControls &controls, SettingsForm &form);

// Calls `changed` whenever `control`'s value changes, from the user or from
// code: a button's toggle, a text, a list's selection, a bar's position.
void onValueChange(QObject *control, QObject *context, const std::function<void()> &changed);
