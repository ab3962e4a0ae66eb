// What is kept of each controller in the user's data folder, as settings
// files: the backups of its block taken before every write
// ("backups/<serial>/<sequence>_<UTC time>.json", the newest MaxBackups kept)
// and the pending record of a write under way ("pending/<serial>.json"),
// which stays until the write has verified so that an interrupted save can be
// finished. Backups are ordered by the sequence number this program gave
// them, not by the clock, which may be wrong or set back.
//
// The folder is QStandardPaths::AppDataLocation, which depends on the
// program's name: the window and the command-line tool both set
// ApplicationName so that they share one folder.
#pragma once

#include "SettingsFile.h"

#include <QDateTime>
#include <QList>
#include <QString>

class SettingsArchive
{
public:
    static constexpr int MaxBackups = 50;
    static constexpr const char *ApplicationName = "quellin-configurator";

    // `root` is the data folder; the default is the writable AppDataLocation.
    explicit SettingsArchive(const QString &root = defaultRoot());
    static QString defaultRoot();
    QString root() const { return rootPath; }

    // A serial number as one safe file name component: capital letters,
    // digits and '-' as they are, every other byte as "_xx" (lower-case
    // letters too, so that no two serial numbers share a folder even where
    // file names ignore case), a Windows device name ("CON") with '_' after
    // it, long ones cut with a hash. Never a path: no separator, no "..".
    static QString folderName(const QString &serial);

    // ---- Backups -------------------------------------------------------------

    struct Backup {
        QString path;
        QDateTime time; // UTC, from the file name
        // The order they were made in; 0 for those named by their time only
        // (made before backups were numbered), which count as older than any
        // numbered one.
        qint64 sequence = 0;
    };

    // Keeps `data` (data.serial names the controller) byte for byte, as an
    // exact file, as a new backup taken at `when`, numbered after the newest
    // one, then removes the oldest beyond MaxBackups, never this one. A time
    // another backup has moves on by a millisecond (in the name). The file is
    // written and synced first; a lock file in the folder then lets one
    // program at a time number, name and prune: two programs keeping a backup
    // at once never take the same number or overwrite each other's, and
    // neither waits long for the other. *path: the file.
    bool keepBackup(const SettingsFileData &data, const QDateTime &when, QString *error,
        QString *path = nullptr);
    // The controller's backups, newest (highest sequence) first. Files of
    // other names in its folder are neither listed nor removed.
    QList<Backup> backups(const QString &serial) const;
    QString backupFolder(const QString &serial) const;

    // ---- The pending record ---------------------------------------------------

    QString pendingPath(const QString &serial) const;
    // Records the image about to be written, byte for byte (atomically,
    // replacing any).
    bool recordPending(const SettingsFileData &data, QString *error);
    bool hasPending(const QString &serial) const;
    // The record, validated like any settings file.
    SettingsFile::ReadResult pending(const QString &serial) const;
    // After a verified write, or when the user declines to finish it. True
    // when no record is left (also when there was none).
    bool removePending(const QString &serial);

    // ---- Around a write ---------------------------------------------------------

    // Before the first byte of a write to the controller `serial`: keeps the
    // block as last read from it as a backup (none when `lastRead` is empty),
    // then records `writing` as the pending image. False, with *error saying
    // why, when either cannot be kept: the write must not go on unasked.
    bool beforeWrite(const QString &serial, const SettingsImage &lastRead,
        const SettingsImage &writing, const QDateTime &when, QString *error);

    // What a controller's block, read after it was found, says of its
    // pending record. A record is never deleted unless it is done with.
    enum class PendingState {
        None, // no record
        Finished, // the block already holds the record: it is removed
        Unfinished, // the block differs: the save did not finish
        // It cannot be read (an I/O error, no permission, damaged) or is for
        // another model or layout: renamed beside it (setAsidePath), kept.
        SetAside,
        Newer, // written by a newer version of this program: left as it is
    };
    struct PendingCheck {
        PendingState state = PendingState::None;
        SettingsFileData record; // with Unfinished
        QString error; // with SetAside and Newer: why it cannot be used
        QString path; // the record's file
        // With SetAside: its new name; empty when it could not be renamed
        // either (it then stays where it is).
        QString setAsidePath;
    };
    PendingCheck checkPending(const QString &serial, const SettingsImage &block);
    // Renames the record to a name of its own beside the records, which no
    // controller's record ever has; the new path, empty when it cannot.
    QString setPendingAside(const QString &serial);

    // The written settings (block offsets, in writing order) of `record`
    // whose values `block` does not hold: what a save still has to store.
    static QList<int> notStoredOf(const SettingsImage &record, const SettingsImage &block);

private:
    QString rootPath;
};
