// The main window's menu bar: its actions, their shortcuts and texts in the
// language in use, and the two windows of the Help menu (the manual and
// About). The window binds the actions to its handlers and says which can
// work; BuildMenuBar puts them into menus, so that a new action is one
// member here and one line there. An action made elsewhere (a feature's
// own) is set into `actions` and placed with rebuild().
#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QAction;
class QMenu;
class QMenuBar;
class QUrl;
class QWidget;

class WindowMenus : public QObject
{
    Q_OBJECT
public:
    // The window's actions; a null one is left out of the menus.
    struct Actions {
        // File
        QAction *openFile = nullptr;
        QAction *saveFile = nullptr;
        QAction *saveProfile = nullptr;
        QAction *backups = nullptr;
        QAction *quit = nullptr;
        // Controller
        QAction *read = nullptr;
        QAction *write = nullptr;
        // Help
        QAction *manual = nullptr;
        QAction *about = nullptr;
        // ---- Actions of other features, wired in where they land ----------
        // (Controller) "Undo the last save"; Edit-style undo and redo of the
        // settings document, with QKeySequence::Undo and ::Redo.
        QAction *undoLastSave = nullptr;
        QAction *undo = nullptr;
        QAction *redo = nullptr;
        // (Help) "Save a support report…".
        QAction *supportReport = nullptr;
    };

    // Creates the actions (owned by `window`, and added to it so that their
    // shortcuts work anywhere in it) and the menu bar.
    explicit WindowMenus(QWidget *window);

    Actions actions;
    QMenuBar *const menuBar;
    // The menus, by object name: MFile, MController, MHelp.
    QMenu *menu(const char *name) const;

    // The texts in the language in use; "Read the settings" and "Save" are
    // the window's buttons' own captions.
    void retranslate(const QString &readCaption, const QString &writeCaption);
    // The menus again from `actions`, after one has been set.
    void rebuild();

signals:
    // The menus have been built again (their keys are to be checked again).
    void rebuilt();

public:
    // The data folder that About names and opens.
    QString dataFolder;
    // Opens a folder in the desktop's file manager; tests put in their own.
    std::function<void(const QUrl &)> openUrl;

    void showManual();
    void showAbout();

private:
    QWidget *const window;
    QString readCaption;
    QString writeCaption;
};

// The menus of `actions` in `bar`, in place of those it had: File (MFile),
// Controller (MController), Help (MHelp).
void BuildMenuBar(const WindowMenus::Actions &actions, QMenuBar *bar);
