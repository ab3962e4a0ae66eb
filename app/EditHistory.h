// Undo and redo of the user's edits in the window: one step per edit of the
// settings (a preset's cascade is one edit), consecutive typing in the
// voltage field one step. Reading, opening a file or a backup start a new
// history: they are not undone. The actions carry the standard keys; with
// the focus in the voltage field, its own text undo takes the keys first.
#pragma once

#include "SettingsImage.h"

#include <QObject>

class QAction;
class QUndoStack;
class QWidget;
class SettingsBinding;

class EditHistory : public QObject
{
    Q_OBJECT
public:
    // The actions are added to `window`, so that their keys work wherever
    // the focus is in it.
    EditHistory(SettingsBinding &binding, QWidget *window);

    QAction *undoAction() const { return undo; }
    QAction *redoAction() const { return redo; }
    QUndoStack *stack() const { return history; }

    // New settings were loaded: nothing before them can be undone.
    void clear();
    // The texts of the actions in the current language.
    void retranslate();
    // While an exchange runs, nothing is undone.
    void setLocked(bool locked);

private:
    void updateActions();

    SettingsBinding &binding;
    QUndoStack *const history;
    QAction *const undo;
    QAction *const redo;
    bool locked = false;
};
