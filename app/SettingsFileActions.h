// The main window's settings files: the buttons "Open file…", "Save to
// file…" (a settings file, or a profile of chosen settings) and "Backups…"
// beside the current-adjust group, next to "Read the settings" and "Save",
// and what they do; the captions by which the window names settings in its
// messages; and the questions around a save: finishing one that was cut off,
// and saving when no backup can be kept. The window hands over what it owns
// through `Window`.
#pragma once

#include "ControllerSession.h"
#include "SettingsArchive.h"
#include "SettingsImage.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class QFileDialog;
class QPushButton;
class QWidget;
struct SettingsFileData;
struct SettingsProfile;
class SettingsBinding;
class SettingsForm;

namespace Ui
{
class MainWindow;
}

class SettingsFileActions : public QObject
{
    Q_OBJECT
public:
    // What the actions use of the window.
    struct Window {
        QWidget *widget = nullptr; // parent of the dialogs
        Ui::MainWindow *ui = nullptr;
        SettingsForm *form = nullptr;
        std::function<void(const QString &)> showMessage; // the error window, modal
        std::function<QString()> serialNumber; // of the controller connected; empty: none
        std::function<int()> layout; // of the controller connected; 0: none
        std::function<quint32()> workTime; // minutes, as last read
        SettingsBinding *binding = nullptr; // puts a file's settings into the document
    };

    SettingsFileActions(const Window &window, SettingsArchive archive, QObject *parent = nullptr);

    QPushButton *const BOpenFile;
    QPushButton *const BSaveFile;
    QPushButton *const BBackups;

    // The button handlers.
    void SaveToFile();
    void OpenFile();
    // Without a controller: the backups of every controller, as files.
    void ShowBackups();
    // "Save a profile…": "Save to file…" with the profile chosen as the type.
    void SaveProfile();

    // The file name offered for saving: the serial number (or "settings")
    // and the local date, e.g. "BADCFE012AFF 2026-12-16.json".
    QString SuggestedFileName() const;
    // Puts the settings of a file or backup into the controls through the
    // reading cascade; nothing is sent. A layout-2 file with a layout-1
    // controller connected leaves the currents alone and says so. Edits
    // saved nowhere are replaced only after a question. True when the
    // controls changed at once.
    bool OpenPath(const QString &path);

    // The controls' settings as an image of `layout` (what "Save" would
    // write), after the checks before saving; false when they refuse (the
    // message has been shown).
    bool ImageForSave(int layout, SettingsImage *image);
    // The layout a saved file gets: the connected controller's, else the
    // last file's, else the model's.
    int LayoutForSave() const;

    // The caption of a setting (a file key) in the current language, as the
    // window shows it; several settings of one offset once each.
    QString Caption(const QString &key) const;
    QStringList CaptionsOfOffsets(const QList<int> &offsets) const;
    // The message for a write that stopped: "Write error" and which
    // settings were stored and which were not.
    QString WriteFailureText(
        const QString &failure, const QList<int> &stored, const QList<int> &notStored) const;

    // Asks "The last save to this controller did not finish. Write your
    // settings again?", with when that save began and what it would change
    // (setting: controller now -> record). Default Yes; a record older than
    // MaxRecentRecordSecs has no default, the user has to choose. Opened
    // without a nested loop: `answered` gets true for Yes, false for No.
    void AskToFinish(const UnfinishedSave &save, std::function<void(bool yes)> answered);
    static constexpr qint64 MaxRecentRecordSecs = 24 * 3600;
    // Asks "No backup can be kept in <folder> (<reason>); save anyway?",
    // default No; `yes` runs only for Yes.
    void AskToSaveWithoutBackup(
        const QString &folder, const QString &reason, std::function<void()> yes);

    // The backups to list (the session keeps them and the records).
    SettingsArchive &Archive() { return archive; }

    // The file dialogs; tests put in choosers of their own. Empty: cancelled.
    std::function<QString(const QString &suggestedPath)> chooseSavePath;
    std::function<QString()> chooseOpenPath;
    // The backup list's choice, given its dialog (not shown yet); empty:
    // cancelled.
    std::function<QString(QWidget *dialog)> chooseBackup;

    // The texts of the buttons in the current language (after a switch).
    void Retranslate();

signals:
    // A file written by "Save to file…" or "Save a profile…".
    void fileSaved(const QString &path, bool profile);
    // The settings of a file or backup have been put into the controls.
    void fileOpened(const QString &path);

private:
    // keepBytes: the file holds a controller's bytes as read (SettingsForm::Apply).
    void ApplyImage(const SettingsImage &image, bool keepBytes, const SettingsFileData &file);
    // The file's settings into the window (OpenPath once nothing is lost).
    void ShowFile(const QString &path, const SettingsFileData &data);
    // A profile's settings over the window's, as one edit (undone as one);
    // false, with the reason shown, when they cannot go together.
    bool ApplyProfile(const SettingsProfile &profile);
    // The path chosen for "Save to file…", ".json" added when it has no
    // suffix, its folder kept for the next dialog; empty: cancelled.
    QString TakeSavePath(QString path);
    // Writes the file chosen for "Save to file…"; empty: cancelled.
    void SaveDataTo(QString path, const SettingsFileData &data);
    // "Save to file…" as a profile: asks which settings of `image` it keeps,
    // then writes them to `path`.
    void ChooseProfileSettings(QString path, const SettingsImage &image);
    // A file dialog of the window that frees itself once closed.
    QFileDialog *fileDialog(const QString &title, const QString &path, const QString &filter);

    const Window window;
    SettingsArchive archive;
    QString lastFolder;
    int lastFileLayout = 0;
};
