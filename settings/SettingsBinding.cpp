#include "SettingsBinding.h"

#include "SettingsControls.h"
#include "SettingsForm.h"
#include "SettingsMap.h"
#include "SettingsRules.h"

#include <QEvent>
#include <QLineEdit>

SettingsBinding::SettingsBinding(SettingsControls &controls, SettingsForm &form,
    SettingsDocument &document, std::function<int()> layout, QObject *parent)
    : QObject(parent)
    , controls(controls)
    , form(form)
    , document(document)
    , layout(std::move(layout))
    , table(settingBindings(controls, form))
{
    pending.setSingleShot(true);
    pending.setInterval(0);
    connect(&pending, &QTimer::timeout, this, &SettingsBinding::takeEdits);

    // A change of any setting's control, from the user or from a preset's
    // cascade, is taken once the cascade is complete.
    for (const SettingBinding &binding : table)
        for (QObject *control : binding.controls)
            onValueChange(control, this, [this] { pending.start(); });
    // Each time the voltage field gets the focus, what is typed is a new edit.
    controls.EValue->installEventFilter(this);
}

bool SettingsBinding::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == controls.EValue && event->type() == QEvent::FocusIn)
        ++typingRun;
    return QObject::eventFilter(watched, event);
}

SettingsImage SettingsBinding::shown() const
{
    return form.Shown(layout());
}

void SettingsBinding::show(const SettingsImage &image, SettingsDocument::Origin origin,
    bool keepBytes, const QString &serialNumber, quint32 workTimeMinutes)
{
    form.Apply(image, keepBytes);
    // The cascade of the controls has run: what they show is the document.
    pending.stop();
    document.load(shown(), origin, serialNumber, workTimeMinutes);
    emit loaded();
}

void SettingsBinding::takeEdits()
{
    take(true);
}

void SettingsBinding::take(bool usersEdit)
{
    pending.stop();
    const SettingsImage before = document.image();
    document.edit(shown());
    if (usersEdit && document.image() != before)
        emit edited(before, document.image(), controls.EValue->hasFocus() ? typingRun : 0);
}

void SettingsBinding::applyEdit(const SettingsImage &image)
{
    takeEdits();
    form.Apply(image);
    takeEdits();
}

void SettingsBinding::restore(const SettingsImage &image)
{
    // The cascade of the controls runs now; the timer it started is stopped
    // by the take below, so no user's edit is announced for it.
    form.Apply(image);
    take(false);
}

void SettingsBinding::savedToFile(const SettingsImage &image)
{
    takeEdits();
    SettingsImage settings = image;
    settings.fields.remove(SettingsMap::OffsetWorkTime);
    if (SettingsRules::differences(settings, document.image()).isEmpty())
        document.markSaved();
}
