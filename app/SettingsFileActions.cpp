/*
 * Moves settings between the window's controls and files on disk, and asks the questions around a
 * save. Saving goes from LayoutForSave through ImageForSave, which reads the form into an image,
 * to a chosen path and then to SaveDataTo for a whole file or ChooseProfileSettings for a part.
 * Files and backups are opened through OpenPath, which reads the file, guards unsaved edits and
 * hands over to ShowFile or ApplyProfile. Dialogs are opened without waiting, so the work goes on
 * in lambdas holding copies of their data. lastFolder and lastFileLayout carry over from one
 * action to the next.
 */
#include "SettingsFileActions.h"

#include "BackupsDialog.h"
#include "ControllerModels.h"
#include "EditsQuestion.h"
#include "FeatureTexts.h"
#include "Messages.h"
#include "ProfileDialog.h"
#include "QuestionWindow.h"
#include "SettingTexts.h"
#include "SettingsBinding.h"
#include "SettingsDocument.h"
#include "SettingsFile.h"
#include "SettingsForm.h"
#include "SettingsMap.h"
#include "SettingsProfile.h"
#include "SettingsRules.h"
#include "ui_main.h"

#include <QDate>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QPushButton>
#include <QStandardPaths>

using namespace SettingsMap;

namespace
{

QString fileText(const char *id, const char *english)
{
    return FeatureTexts::text(id, english);
}

// A caption as a name inside a sentence: no accelerator, no default mark,
// no colon.
QString plainCaption(QString text)
{
    text.remove(QLatin1Char('&'));
    text = text.trimmed();
    // The mark goes before the colon is looked for, as it may stand behind it: "&Current: *"
    // becomes "Current: *", then "Current:", then "Current".
    if (text.endsWith(QLatin1String(" *")))
        text.chop(2);
    if (text.endsWith(QLatin1Char(':')))
        text.chop(1);
    return text.trimmed();
}

// The fields that saving writes, in writing order, for a layout.
QList<int> WrittenOffsets(int layout)
{
    // The first FieldCount(layout) rows of SettingsTable are the layout's fields, so the order of
    // that table is the writing order. The working time is skipped here; SaveToFile and
    // SaveProfile add it to the image themselves.
    QList<int> offsets;
    const int count = FieldCount(layout);
    for (int i = 0; i < count; ++i)
        if (SettingsTable[size_t(i)].offset != OffsetWorkTime)
            offsets << SettingsTable[size_t(i)].offset;
    return offsets;
}

} // namespace

// In the initializers `window` is the parameter, so the buttons can be made before the member of
// that name is copied. The copy holds bare pointers: the form, the ui and the binding must outlive
// this object.
SettingsFileActions::SettingsFileActions(
    const Window &window, SettingsArchive archive, QObject *parent)
    : QObject(parent)
    , BOpenFile(new QPushButton(window.widget))
    , BSaveFile(new QPushButton(window.widget))
    , BBackups(new QPushButton(window.widget))
    , window(window)
    , archive(std::move(archive))
    , lastFolder(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
{
    BOpenFile->setObjectName(QStringLiteral("BOpenFile"));
    BSaveFile->setObjectName(QStringLiteral("BSaveFile"));
    BBackups->setObjectName(QStringLiteral("BBackups"));
    for (QPushButton *button : { BOpenFile, BSaveFile, BBackups })
        button->setMinimumWidth(window.ui->BRead->minimumWidth());
    // Needs the member `window` and the finished ui, since one hint quotes the caption of BWrite.
    Retranslate();

    // Below the current-adjust group, beside "Read the settings" and "Save",
    // one above the other in the room the right column has to spare, so that
    // no control moves and no translation widens the column.
    auto *stack = new QVBoxLayout;
    stack->setObjectName(QStringLiteral("FileButtons"));
    // Spaced and sized as "Read the settings" and "Save".
    stack->setSpacing(window.ui->Panel1Layout->spacing());
    // The top margin equals the spacing between the buttons, so the gap under the group above
    // looks like one more step of the column.
    stack->setContentsMargins(0, window.ui->Panel1Layout->spacing(), 0, 0);
    stack->addWidget(BOpenFile);
    stack->addWidget(BSaveFile);
    stack->addWidget(BBackups);
    auto *row = new QHBoxLayout;
    row->setObjectName(QStringLiteral("FileRow"));
    row->addLayout(stack);
    // The stretch takes the spare width of the row, so the buttons are not pulled out to the width
    // of the column.
    row->addStretch(1);
    QVBoxLayout *column = window.ui->RightColumn;
    // The position is looked up rather than fixed, so the row stays right below GBCurrents when
    // other items are added to the column.
    column->insertLayout(column->indexOf(window.ui->GBCurrents) + 1, row);

    connect(BOpenFile, &QPushButton::clicked, this, &SettingsFileActions::OpenFile);
    connect(BSaveFile, &QPushButton::clicked, this, &SettingsFileActions::SaveToFile);
    connect(BBackups, &QPushButton::clicked, this, &SettingsFileActions::ShowBackups);
}

// Reads the caption of BWrite as it stands, so after a language switch that button must have its
// new text before this is called.
void SettingsFileActions::Retranslate()
{
    BOpenFile->setText(fileText("files.button.open", "Open file…"));
    BOpenFile->setToolTip(fileText("files.button.openHint",
        "Show the settings of a file in the window; nothing is sent until you press \"%1\"")
                              .arg(plainCaption(window.ui->BWrite->text())));
    BSaveFile->setText(fileText("files.button.save", "Save to file…"));
    BSaveFile->setToolTip(
        fileText("files.button.saveHint", "Save the settings shown in the window to a file"));
    BBackups->setText(fileText("files.button.backups", "Backups…"));
    BBackups->setToolTip(
        fileText("files.button.backupsHint", "The settings this controller had before each save"));
}

// ---- Captions -------------------------------------------------------------------

QString SettingsFileActions::Caption(const QString &key) const
{
    // A key without a known setting is shown as it is, so a message still names something.
    const SettingsRules::Setting *setting = SettingsRules::find(key);
    return setting ? SettingTexts::caption(*setting) : key;
}

// One offset can hold several settings, each of which adds its own caption; an offset without keys
// adds none. The captions follow the order of `offsets`.
QStringList SettingsFileActions::CaptionsOfOffsets(const QList<int> &offsets) const
{
    QStringList captions;
    for (int offset : offsets)
        for (const QString &key : SettingsFile::keysAtOffset(offset))
            captions << Caption(key);
    return captions;
}

// Builds the message line by line. With A and B stored and C not, it reads: the failure, a blank
// line, "Stored in the controller: A; B.", "Not stored: C.", a blank line and the closing advice.
// An empty `stored` gets a sentence of its own, an empty `notStored` no line at all.
QString SettingsFileActions::WriteFailureText(
    const QString &failure, const QList<int> &stored, const QList<int> &notStored) const
{
    QStringList lines { failure, QString() };
    if (stored.isEmpty())
        lines << fileText("files.write.nothingStored", "Nothing was stored in the controller.");
    else
        lines << fileText("files.write.stored", "Stored in the controller: %1.")
                     .arg(CaptionsOfOffsets(stored).join(QStringLiteral("; ")));
    if (!notStored.isEmpty())
        lines << fileText("files.write.notStored", "Not stored: %1.")
                     .arg(CaptionsOfOffsets(notStored).join(QStringLiteral("; ")));
    lines << QString()
          << fileText("files.write.kept",
                 "The window keeps the settings you were saving. When the controller is found "
                 "again, you can write them again.");
    return lines.join(QLatin1Char('\n'));
}

// ---- Images -----------------------------------------------------------------------

int SettingsFileActions::LayoutForSave() const
{
    if (const int connected = window.layout(); connected != 0)
        return connected;
    // With no controller, a layout-1 file opened before is saved as layout 1 again, even if the
    // chosen model shows currents.
    if (lastFileLayout != 0)
        return lastFileLayout;
    return modelInfo(ControllerModel).showCurrents ? 2 : 1;
}

// The image is built in a local and copied out only when every field was encoded, so a refused
// save leaves `*image` as it was. The working time is not in it.
bool SettingsFileActions::ImageForSave(int layout, SettingsImage *image)
{
    window.form->PrepareForSave();
    QString problem = window.form->SaveProblem();
    SettingsImage result;
    result.layout = layout;
    if (problem.isEmpty()) {
        for (int offset : WrittenOffsets(layout)) {
            quint32 value = 0;
            // The first field that cannot be encoded ends the loop, and the form is asked again
            // for the reason to show.
            if (!window.form->Encode(offset, &value)) {
                problem = window.form->SaveProblem();
                break;
            }
            result.set(offset, value);
        }
    }
    if (!problem.isEmpty()) {
        window.showMessage(problem);
        return false;
    }
    *image = result;
    return true;
}

// Copies only the offsets that may go into the window and that the file has; a setting missing
// from the file is missing from the image passed on too. With a layout-1 controller and a layout-2
// file, the layout-1 offsets alone are taken. With no controller, layout() is 0 and the file's own
// layout decides.
void SettingsFileActions::ApplyImage(
    const SettingsImage &image, bool keepBytes, const SettingsFileData &file)
{
    // The working time is the controller's own count, not a setting; a
    // layout-1 controller has no currents.
    SettingsImage settings;
    settings.layout = image.layout;
    for (int offset : SettingsRules::offsetsOf(window.layout() == 1 ? 1 : image.layout))
        if (image.has(offset))
            settings.set(offset, image.value(offset));
    // The working time is taken from `image`, since it was left out of `settings`. Together with
    // the serial number it stays with the document, where SaveToFile finds it when no controller
    // is connected.
    if (window.binding)
        window.binding->show(settings,
            keepBytes ? SettingsDocument::Origin::Backup : SettingsDocument::Origin::File,
            keepBytes, file.serial, image.value(OffsetWorkTime));
    else
        window.form->Apply(settings, keepBytes);
}

// ---- The buttons ----------------------------------------------------------------------

QString SettingsFileActions::SuggestedFileName() const
{
    QString serial = window.serialNumber();
    // The serial number goes through the same function that names the archive's folders. The ISO
    // date, as in 2026-12-16, makes the files of one controller sort by day.
    const QString name
        = serial.isEmpty() ? QStringLiteral("settings") : SettingsArchive::folderName(serial);
    return name + QLatin1Char(' ') + QDate::currentDate().toString(Qt::ISODate)
        + QStringLiteral(".json");
}

void SettingsFileActions::SaveToFile()
{
    SettingsFileData data;
    // The form is checked before a path is asked for, so a refused save opens no file dialog.
    if (!ImageForSave(LayoutForSave(), &data.image))
        return;
    data.image.set(OffsetWorkTime, window.workTime());
    data.serial = window.serialNumber();
    // Without a controller, the file keeps what the settings came with.
    const SettingsDocument *document = window.binding ? &window.binding->boundDocument() : nullptr;
    // Only settings that came from a file or a backup bring a serial number and working time of
    // their own. For other origins the serial number stays empty and the working time is the
    // window's.
    if (data.serial.isEmpty() && document
        && (document->origin() == SettingsDocument::Origin::File
            || document->origin() == SettingsDocument::Origin::Backup)) {
        data.serial = document->serialNumber();
        data.image.set(OffsetWorkTime, document->workTimeMinutes());
    }
    data.saved = QDateTime::currentDateTimeUtc();

    const QString suggested = QDir(lastFolder).filePath(SuggestedFileName());
    // A chooser that is set replaces the dialog and has no file type to pick, so this way always
    // writes a whole settings file.
    if (chooseSavePath) {
        SaveDataTo(chooseSavePath(suggested), data);
        return;
    }
    const QString settingsFilter = fileText("files.filter", "Settings files (*.json)");
    const QString profileFilter
        = fileText("files.profile.saveFilter", "Profile of chosen settings (*.json)");
    QFileDialog *dialog = fileDialog(
        fileText("files.saveTitle", "Save the settings to a file"), suggested, settingsFilter);
    // Replaces the single filter given to fileDialog. The lambda below compares the selected
    // filter with `profileFilter` as text, so the same string has to be used in both places.
    dialog->setNameFilters({ settingsFilter, profileFilter });
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setObjectName(QStringLiteral("SaveFileDialog"));
    // `data` is captured by value because this function has returned by the time a file is
    // selected. The file thus holds the settings as they were when the button was pressed.
    connect(dialog, &QFileDialog::fileSelected, this,
        [this, dialog, data, profileFilter](const QString &path) {
            if (dialog->selectedNameFilter() == profileFilter)
                ChooseProfileSettings(path, data.image);
            else
                SaveDataTo(path, data);
        });
    dialog->open();
}

// Every save path passes through here. "mine" becomes "mine.json", while "mine.txt" stays. A
// cancelled choice returns before lastFolder is touched, so the next dialog starts where the last
// one did.
QString SettingsFileActions::TakeSavePath(QString path)
{
    if (path.isEmpty())
        return path;
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".json");
    lastFolder = QFileInfo(path).absolutePath();
    return path;
}

void SettingsFileActions::ChooseProfileSettings(QString path, const SettingsImage &image)
{
    path = TakeSavePath(path);
    if (path.isEmpty())
        return;
    QList<QPair<QString, QString>> settings;
    // Only settings of the image's layout are offered, so a layout-1 image gives no choice of
    // currents. The key identifies a setting in the file, the caption is what the user reads.
    for (const SettingsRules::Setting *setting : SettingsRules::settingsOf(image.layout)) {
        const QString key = QString::fromLatin1(setting->key);
        settings.append({ key, Caption(key) });
    }
    auto *picker = new ProfileDialog(settings, window.widget);
    picker->setAttribute(Qt::WA_DeleteOnClose);
    // The file is written only once the picker is accepted; closing it otherwise writes nothing.
    // The binding is not told, as it is in SaveDataTo, because a profile holds only the chosen
    // settings.
    connect(picker, &QDialog::accepted, this, [this, picker, path, image] {
        QString error;
        if (!SettingsProfile::chosen(image, picker->chosenKeys()).write(path, &error))
            window.showMessage(error);
        else
            emit fileSaved(path, true);
    });
    picker->open();
}

void SettingsFileActions::SaveDataTo(QString path, const SettingsFileData &data)
{
    path = TakeSavePath(path);
    if (path.isEmpty())
        return;
    QString error;
    if (!SettingsFile::write(path, data, &error)) {
        window.showMessage(error);
        return;
    }
    // Comes after the write has succeeded: a failed write must not make the binding count the
    // settings as saved.
    if (window.binding)
        window.binding->savedToFile(data.image);
    emit fileSaved(path, false);
}
// Has the same checks and path handling as SaveToFile, but the profile is the only type offered,
// so each chosen path leads to ChooseProfileSettings. No serial number is collected, since only
// the image is passed on.
void SettingsFileActions::SaveProfile()
{
    SettingsImage image;
    if (!ImageForSave(LayoutForSave(), &image))
        return;
    image.set(OffsetWorkTime, window.workTime());
    const QString suggested = QDir(lastFolder).filePath(SuggestedFileName());
    if (chooseSavePath) {
        ChooseProfileSettings(chooseSavePath(suggested), image);
        return;
    }
    QFileDialog *dialog = fileDialog(fileText("files.saveTitle", "Save the settings to a file"),
        suggested, fileText("files.profile.saveFilter", "Profile of chosen settings (*.json)"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setObjectName(QStringLiteral("SaveProfileDialog"));
    connect(dialog, &QFileDialog::fileSelected, this,
        [this, image](const QString &path) { ChooseProfileSettings(path, image); });
    dialog->open();
}

void SettingsFileActions::OpenFile()
{
    // Shared by the chooser and the dialog. The folder is remembered before the file is read, so
    // it is kept even when the file turns out to be unreadable.
    const auto opened = [this](const QString &path) {
        if (path.isEmpty())
            return;
        lastFolder = QFileInfo(path).absolutePath();
        OpenPath(path);
    };
    if (chooseOpenPath) {
        opened(chooseOpenPath());
        return;
    }
    QFileDialog *dialog
        = fileDialog(fileText("files.openTitle", "Open a settings file"), lastFolder,
            fileText("files.filter", "Settings files (*.json)") + QStringLiteral(";;")
                + fileText("files.filterAll", "All files (*)"));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setObjectName(QStringLiteral("OpenFileDialog"));
    connect(dialog, &QFileDialog::fileSelected, this, opened);
    dialog->open();
}

// The caller still sets the mode, the name and the signal, then calls open(). The dialog deletes
// itself on closing, so its pointer must not be kept beyond that.
QFileDialog *SettingsFileActions::fileDialog(
    const QString &title, const QString &path, const QString &filter)
{
    auto *dialog = new QFileDialog(window.widget, title, path, filter);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    return dialog;
}

// False does not always mean failure: it is also returned while the question about edits is open,
// and the settings may still be shown later. fileOpened is the signal that they were.
bool SettingsFileActions::OpenPath(const QString &path)
{
    const SettingsFile::ReadResult file = SettingsFile::read(path);
    if (!file.ok) {
        // A profile of chosen settings goes over the window's settings as
        // an edit of them.
        const SettingsProfile::ReadResult profile = SettingsProfile::read(path);
        // Tried only after the file failed as a whole settings file. If it is no usable profile
        // either, the message is the error of the first reading.
        if (profile.ok && !profile.profile.wholeFile && window.binding) {
            if (!ApplyProfile(profile.profile))
                return false;
            emit fileOpened(path);
            return true;
        }
        window.showMessage(file.error);
        return false;
    }
    // Edits saved nowhere are replaced only when the user says so.
    if (window.binding) {
        // The edits are taken from the controls first, so that hasUnsavedEdits answers for what
        // the window shows now.
        window.binding->takeEdits();
        const SettingsDocument &document = window.binding->boundDocument();
        if (document.hasUnsavedEdits()) {
            // The answer comes after this function has returned. The lambda keeps the data already
            // read, so the file is not read a second time.
            EditsQuestion::ask(window.widget,
                fileText("document.edits.open",
                    "The window has edits that are saved nowhere. Replace them with the "
                    "settings of \"%1\"?")
                    .arg(QFileInfo(path).fileName()),
                document.unsavedLines(), fileText("document.edits.cancel", "Cancel"),
                fileText("document.edits.replace", "Replace"), [this, path, file](bool replace) {
                    if (replace)
                        ShowFile(path, file.data);
                });
            return false;
        }
    }
    ShowFile(path, file.data);
    return true;
}

// Needs a binding; OpenPath checks for it. No question about edits is asked, because the profile
// is laid over the settings shown, edits included, and does not replace them all.
bool SettingsFileActions::ApplyProfile(const SettingsProfile &profile)
{
    window.binding->takeEdits();
    SettingsImage shown = window.binding->shown();
    QString why;
    SettingsImage applied = profile.applyTo(shown, &why);
    // An empty image is how applyTo refuses; `why` then holds the reason. Nothing has been applied
    // at that point.
    if (applied.isEmpty()) {
        window.showMessage(why);
        return false;
    }
    window.binding->applyEdit(applied);
    return true;
}

void SettingsFileActions::ShowFile(const QString &path, const SettingsFileData &data)
{
    // A backup gives back the controller's bytes, also those the window
    // cannot show, as long as their controls are left as they are.
    ApplyImage(data.image, data.exact, data);
    // Remembered only with no controller connected, for LayoutForSave. A controller connected
    // later takes precedence over it there.
    if (window.layout() == 0)
        lastFileLayout = data.image.layout;
    // The settings are already in the controls when this message appears, so it reports what was
    // left out and asks nothing.
    if (data.image.layout == 2 && window.layout() == 1)
        window.showMessage(fileText("files.currentsLeftAlone",
            "The controller connected has no current settings (settings layout 1): the "
            "currents of the file were left out."));
    emit fileOpened(path);
}

void SettingsFileActions::ShowBackups()
{
    const QString serial = window.serialNumber();
    if (serial.isEmpty()) {
        // No controller to list the backups of: every controller's, in
        // their folders, to open like any settings file.
        const QString folder = QFileInfo(archive.backupFolder(QStringLiteral("-"))).absolutePath();
        // Unlike the handler in OpenFile, this leaves lastFolder alone, so a look into the backups
        // does not change where the next file dialog starts.
        const auto opened = [this](const QString &path) {
            if (!path.isEmpty())
                OpenPath(path);
        };
        if (chooseOpenPath) {
            opened(chooseOpenPath());
            return;
        }
        // `folder` is the parent of the folder a serial number would get, found with "-" in place
        // of one. If it does not exist, the dialog starts at the archive's root.
        QFileDialog *dialog = fileDialog(fileText("files.openTitle", "Open a settings file"),
            QFileInfo::exists(folder) ? folder : archive.root(),
            fileText("files.filter", "Settings files (*.json)"));
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setObjectName(QStringLiteral("OpenBackupDialog"));
        connect(dialog, &QFileDialog::fileSelected, this, opened);
        dialog->open();
        return;
    }
    QList<BackupsDialog::Entry> entries;
    for (const SettingsArchive::Backup &backup : archive.backups(serial)) {
        BackupsDialog::Entry entry { backup.path, backup.time, {}, {} };
        // A backup that cannot be read stays in the list with its error in place of the
        // differences.
        const SettingsFile::ReadResult file = SettingsFile::read(backup.path);
        if (!file.ok) {
            entry.error = file.error;
        } else {
            // The window's settings as they would be written, without the
            // checks' messages: a value that cannot be written differs.
            // In the window's words: what opening it would change.
            const SettingsImage shown = window.form->Shown(file.data.image.layout);
            // A copy, since `file` is const. The working time is the controller's own count and
            // would otherwise be listed as a change.
            SettingsImage backup = file.data.image;
            backup.fields.remove(OffsetWorkTime);
            entry.differences = SettingsDocument::changeLines(shown, backup);
        }
        entries << entry;
    }
    auto *dialog = new BackupsDialog(
        serial, entries, plainCaption(window.ui->BWrite->text()), window.widget);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The chooser works on the dialog without showing it. Its choice is opened through OpenPath,
    // as after a real dialog, so unsaved edits are asked about here too.
    if (chooseBackup) {
        const QString chosen = chooseBackup(dialog);
        dialog->close();
        if (!chosen.isEmpty())
            OpenPath(chosen);
        return;
    }
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        if (!dialog->chosenPath().isEmpty())
            OpenPath(dialog->chosenPath());
    });
    dialog->open();
}

// `block` is what the controller holds now and `record` what the unfinished save was to write. The
// details are built from the two, then the question is opened and this returns before there is an
// answer.
void SettingsFileActions::AskToFinish(
    const UnfinishedSave &save, std::function<void(bool yes)> answered)
{

    const QDateTime saved = save.saved.toLocalTime();
    QStringList details { fileText("files.unfinished.when", "That save began on %1.")
                              .arg(QLocale().toString(saved, QLocale::ShortFormat)) };
    SettingsImage record = save.record;
    SettingsImage block = save.block;
    // Taken out of both images, because the count runs on by itself and is nothing the save would
    // change.
    record.fields.remove(OffsetWorkTime);
    block.fields.remove(OffsetWorkTime);
    // In the window's words.
    const QStringList changes = SettingsDocument::changeLines(block, record);
    // When the controller already holds the recorded settings, the list and its heading are left
    // out.
    if (!changes.isEmpty()) {
        details << fileText(
            "files.unfinished.changes", "It would change (controller now -> save):");
        details << changes;
    }
    // The limit is 24 * 3600 = 86400 seconds either way. A record 86400 seconds old is still
    // recent, one of 86401 is not. A time two days ahead of the clock gives -172800 and counts as
    // old too, as does a missing time.
    const bool old = !save.saved.isValid()
        || save.saved.secsTo(QDateTime::currentDateTimeUtc()) > MaxRecentRecordSecs
        || save.saved.secsTo(QDateTime::currentDateTimeUtc()) < -MaxRecentRecordSecs;
    if (old) {
        details << fileText("files.unfinished.old",
            "That save is more than a day old: make sure these settings are still wanted.");
    }
    auto *box = new QuestionWindow(QuestionWindow::Kind::Question,
        fileText("files.unfinished.question",
            "The last save to this controller did not finish. Write your settings again?"),
        details.join(QLatin1Char('\n')), window.widget);
    box->setObjectName(QStringLiteral("UnfinishedSaveQuestion"));
    QPushButton *yes = box->addAnswer(QDialogButtonBox::Yes, QStringLiteral("Yes"));
    QPushButton *no = box->addAnswer(QDialogButtonBox::No, QStringLiteral("No"));
    // An old save: neither answer is taken by Enter, the user has to choose.
    if (!old)
        box->setDefaultAnswer(yes);
    box->setEscapeAnswer(no);
    // Any answer but `yes` is passed on as false. The button's pointer is only compared, never
    // used.
    connect(box, &QuestionWindow::answered, this,
        [yes, answered = std::move(answered)](QPushButton *answer) { answered(answer == yes); });
    box->ask();
}

void SettingsFileActions::AskToSaveWithoutBackup(
    const QString &folder, const QString &reason, std::function<void()> yes)
{
    // Both values go into one arg() call, which fills them in a single pass: a "%2" inside the
    // folder's name is not taken for a place marker.
    auto *box = new QuestionWindow(QuestionWindow::Kind::Warning,
        fileText("files.noBackup.question", "No backup can be kept in %1 (%2); save anyway?")
            .arg(folder, reason),
        QString(), window.widget);
    box->setObjectName(QStringLiteral("NoBackupQuestion"));
    QPushButton *saveAnyway = box->addAnswer(QDialogButtonBox::Yes, QStringLiteral("Yes"));
    QPushButton *no = box->addAnswer(QDialogButtonBox::No, QStringLiteral("No"));
    // Enter and Escape both mean No, so saving without a backup takes a deliberate choice.
    box->setDefaultAnswer(no);
    box->setEscapeAnswer(no);
    // For No nothing is called, so the caller must not wait for a reply.
    connect(box, &QuestionWindow::answered, this,
        [saveAnyway, yes = std::move(yes)](QPushButton *answer) {
            if (answer == saveAnyway)
                yes();
        });
    box->ask();
}
