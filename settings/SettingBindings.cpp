/*
 * Ties each entry of the settings table to the controls that show it and to a pair of functions
 * that write and read its value. Both functions go through the form's image of the controls, not
 * through the widgets, so the encoding of a field stays in the form and in SettingsRules. Change
 * signals are connected separately, control by control, with onValueChange.
 */
#include "SettingBindings.h"

#include "SettingTexts.h"
#include "SettingsControls.h"
#include "SettingsForm.h"
#include "SettingsMap.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>

using namespace SettingsMap;

namespace
{

// The controls show every setting of the highest layout.
constexpr int AllLayouts = 2;

// A QList of a derived widget type does not convert to a QList of QObject pointers, so the
// pointers are copied one by one; the widgets keep their owners.
template <class Widget> QList<QObject *> objects(const QList<Widget *> &widgets)
{
    QList<QObject *> list;
    for (Widget *widget : widgets)
        list << widget;
    return list;
}

// The controls that show each setting, and where its marker sits.
struct Shows {
    QList<QObject *> controls;
    QWidget *anchor;
};

Shows showsOf(const SettingsRules::Setting &setting, SettingsControls &c)
{
    switch (setting.offset) {
    case OffsetAccelMode:
        return { objects(c.accelButtons), c.GBAccel };
    case OffsetThreshold:
        return { { c.TrackBar1 }, c.TrackBar1->parentWidget() };
    case OffsetFilter:
        return { objects(c.dataRateButtons) + QList<QObject *> { c.CBHPF } + objects(c.hpfButtons),
            c.GBDataRate };
    case OffsetFreq1:
        return { objects(c.freq1Buttons), c.GBFreq1Prog };
    case OffsetActivation:
        // Two settings share this offset, so the offset alone cannot tell them apart: the one of
        // type Flag belongs to the SOS box, the other to the auto-start box.
        if (setting.type == SettingsRules::Type::Flag)
            return { { c.CBDisableSOS }, c.CBDisableSOS };
        return { { c.CBAutoStart }, c.CBAutoStart };
    case OffsetVoltage:
        return { QList<QObject *> { c.EValue } + objects(c.autoOffButtons)
                + QList<QObject *> { c.RBAutoOffCustom },
            c.GBAutoOff };
    case OffsetOptions:
        return { { c.CBTailLight1, c.CBTailLight2, c.CBGroundConnected, c.CBOnlyNaviLights },
            c.CBTailLight1 };
    case OffsetCurrent1:
    case OffsetCurrent2:
    case OffsetCurrent3:
        return { { c.currentBars[setting.bar] }, c.currentLabels[setting.bar] };
    default:
        // qFatal ends the program, so a setting added to the table at a new offset needs its own
        // case above.
        qFatal("No controls show the setting %s", setting.key);
    }
}

} // namespace

QString SettingBinding::caption(int model) const
{
    return SettingTexts::caption(*setting, model);
}

QList<SettingBinding> settingBindings(SettingsControls &controls, SettingsForm &form)
{
    QList<SettingBinding> bindings;
    for (const SettingsRules::Setting &setting : SettingsRules::settings()) {
        // The bindings keep this address and a reference to the form, so the settings table and
        // the form must both outlive them.
        const SettingsRules::Setting *s = &setting;
        const Shows shows = showsOf(setting, controls);
        SettingBinding binding;
        binding.setting = s;
        binding.controls = shows.controls;
        binding.anchor = shows.anchor;
        // A field may hold more than one setting (the activation and the SOS
        // choice): the others keep what the controls show of them.
        binding.put = [s, &form](quint32 value) {
            const SettingsImage image = form.Shown(AllLayouts);
            SettingsImage field;
            field.layout = image.layout;
            // When the controls show no value for this field, it starts out absent and setValue
            // has only the new value to work from.
            if (image.has(s->offset))
                field.set(s->offset, image.value(s->offset));
            SettingsRules::setValue(&field, *s, value);
            form.Apply(field);
        };
        binding.take = [s, &form](quint32 *value) {
            const SettingsImage image = form.Shown(AllLayouts);
            // On false the caller's value is left untouched, so it must not be used without
            // checking the result.
            if (!SettingsRules::has(image, *s))
                return false;
            *value = SettingsRules::value(image, *s);
            return true;
        };
        bindings << binding;
    }
    return bindings;
}

void onValueChange(QObject *control, QObject *context, const std::function<void()> &changed)
{
    // Check boxes and radio buttons both land here. Choosing another radio button of an exclusive
    // group toggles two buttons, the old one off and the new one on, so a callback connected to
    // both runs twice for one choice.
    if (auto *button = qobject_cast<QAbstractButton *>(control))
        QObject::connect(button, &QAbstractButton::toggled, context, changed);
    else if (auto *edit = qobject_cast<QLineEdit *>(control))
        QObject::connect(edit, &QLineEdit::textChanged, context, changed);
    else if (auto *list = qobject_cast<QComboBox *>(control))
        QObject::connect(list, &QComboBox::currentIndexChanged, context, changed);
    else if (auto *bar = qobject_cast<QSlider *>(control))
        QObject::connect(bar, &QSlider::valueChanged, context, changed);
    else
        qFatal("A setting's control of an unknown kind: %s", qPrintable(control->objectName()));
}
