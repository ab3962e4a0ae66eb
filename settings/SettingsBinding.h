// Binds the window's setting controls to the settings document, one binding
// per setting (SettingBindings): every change of a setting's control (the user's or a preset's
// cascade) becomes one edit of the document, taken once the change is complete (on the next turn of
// the event loop, so that a preset's several controls make one edit); and
// settings loaded into the document are put into the controls first, so the
// document holds what the controls show of them.
#pragma once

#include "SettingBindings.h"
#include "SettingsDocument.h"

#include <QObject>
#include <QTimer>
#include <functional>

class SettingsControls;
class SettingsForm;

class SettingsBinding : public QObject
{
    Q_OBJECT
public:
    // `layout` gives the layout the controls are taken for (the connected
    // controller's, else the document's).
    SettingsBinding(SettingsControls &controls, SettingsForm &form, SettingsDocument &document,
        std::function<int()> layout, QObject *parent = nullptr);

    // Puts `image` into the controls (SettingsForm::Apply) and loads what
    // they show into the document, from `origin`: not an edit.
    void show(const SettingsImage &image, SettingsDocument::Origin origin, bool keepBytes = false,
        const QString &serialNumber = {}, quint32 workTimeMinutes = 0);
    // The controls' state into the document at once (before a save reads it).
    void takeEdits();
    // The image the controls show now, for the binding's layout.
    SettingsImage shown() const;
    // A file holds `image` now: when it is what the controls show, nothing
    // is unsaved.
    void savedToFile(const SettingsImage &image);
    const SettingsDocument &boundDocument() const { return document; }
    // The binding of every setting, in block order.
    const QList<SettingBinding> &bindings() const { return table; }
    // Puts `image` into the controls as the user's edit (a profile applied).
    void applyEdit(const SettingsImage &image);
    // Puts a complete image the controls showed before (undo, redo) back into
    // them and the document: an edit, but not one of the user's.
    void restore(const SettingsImage &image);

signals:
    // The user changed the settings from `before` to `after`. `typing`: in
    // the voltage field, which had the focus, numbered anew each time it
    // gets the focus; 0 for any other edit.
    void edited(const SettingsImage &before, const SettingsImage &after, int typing);
    // New settings were loaded (show()).
    void loaded();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The controls' state into the document; `usersEdit`: announced as the
    // user's edit when it changes the document.
    void take(bool usersEdit);

    SettingsControls &controls;
    SettingsForm &form;
    SettingsDocument &document;
    const std::function<int()> layout;
    const QList<SettingBinding> table;
    QTimer pending;
    int typingRun = 0; // counts the voltage field's times with the focus
};
