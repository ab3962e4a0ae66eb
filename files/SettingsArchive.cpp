#include "SettingsArchive.h"

#include "FeatureTexts.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimeZone>
#include <algorithm>

namespace
{

const QString BackupsFolder = QStringLiteral("backups");
const QString PendingFolder = QStringLiteral("pending");
const QString Suffix = QStringLiteral(".json");
// UTC to the millisecond, sortable as text, no ':' (not allowed on Windows).
const QString TimeFormat = QStringLiteral("yyyyMMdd'T'HHmmss.zzz'Z'");
constexpr int MaxFolderName = 64;

QString backupName(const QDateTime &when)
{
    return when.toUTC().toString(TimeFormat) + Suffix;
}

bool isBackupName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^\\d{8}T\\d{6}\\.\\d{3}Z\\.json$"));
    return pattern.match(name).hasMatch();
}

QDateTime backupTime(const QString &name)
{
    QDateTime time = QDateTime::fromString(name.chopped(Suffix.size()), TimeFormat);
    time.setTimeZone(QTimeZone::utc());
    return time;
}

bool makeFolder(const QString &path, QString *error)
{
    if (QDir().mkpath(path))
        return true;
    if (error)
        *error = FeatureTexts::text("files.cannotMakeFolder", "Cannot create the folder %1.")
                     .arg(QDir::toNativeSeparators(path));
    return false;
}

} // namespace

SettingsArchive::SettingsArchive(const QString &root)
    : rootPath(root)
{
}

QString SettingsArchive::defaultRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString SettingsArchive::folderName(const QString &serial)
{
    QString name;
    const QByteArray bytes = serial.toUtf8();
    for (const char byte : bytes) {
        const uchar c = uchar(byte);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')
            name += QLatin1Char(char(c));
        else
            name += QLatin1Char('_') + QString::number(c, 16).rightJustified(2, QLatin1Char('0'));
    }
    if (name.isEmpty())
        return QStringLiteral("_");
    if (name.size() > MaxFolderName) {
        const QByteArray hash = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
        name = name.left(MaxFolderName - 18) + QStringLiteral("_~")
            + QString::fromLatin1(hash.toHex().left(16));
    }
    // Names that Windows keeps for devices, whatever follows them.
    static const QRegularExpression device(QStringLiteral("^(CON|PRN|AUX|NUL|COM\\d|LPT\\d)$"),
        QRegularExpression::CaseInsensitiveOption);
    if (device.match(name).hasMatch())
        name += QLatin1Char('_');
    return name;
}

QString SettingsArchive::backupFolder(const QString &serial) const
{
    return rootPath + QLatin1Char('/') + BackupsFolder + QLatin1Char('/') + folderName(serial);
}

bool SettingsArchive::keepBackup(
    const SettingsFileData &data, const QDateTime &when, QString *error, QString *path)
{
    const QString folder = backupFolder(data.serial);
    if (!makeFolder(folder, error))
        return false;
    QDateTime time = when.toUTC();
    while (QFileInfo::exists(folder + QLatin1Char('/') + backupName(time)))
        time = time.addMSecs(1);
    const QString file = folder + QLatin1Char('/') + backupName(time);

    SettingsFileData backup = data;
    // The block as the window would store it: a backup opens like any file.
    backup.image = SettingsFile::normalized(data.image, data.model);
    backup.saved = time;
    if (!SettingsFile::write(file, backup, error, data.model))
        return false;
    if (path)
        *path = file;

    QList<Backup> all = backups(data.serial);
    while (all.size() > MaxBackups)
        QFile::remove(all.takeLast().path);
    return true;
}

QList<SettingsArchive::Backup> SettingsArchive::backups(const QString &serial) const
{
    const QDir folder(backupFolder(serial));
    QStringList names = folder.entryList({ QStringLiteral("*.json") }, QDir::Files);
    names.erase(std::remove_if(names.begin(), names.end(),
                    [](const QString &name) { return !isBackupName(name); }),
        names.end());
    std::sort(names.begin(), names.end(), std::greater<QString>());
    QList<Backup> list;
    for (const QString &name : names)
        list.append({ folder.filePath(name), backupTime(name) });
    return list;
}

QString SettingsArchive::pendingPath(const QString &serial) const
{
    return rootPath + QLatin1Char('/') + PendingFolder + QLatin1Char('/') + folderName(serial)
        + Suffix;
}

bool SettingsArchive::recordPending(const SettingsFileData &data, QString *error)
{
    if (!makeFolder(rootPath + QLatin1Char('/') + PendingFolder, error))
        return false;
    return SettingsFile::write(pendingPath(data.serial), data, error, data.model);
}

bool SettingsArchive::hasPending(const QString &serial) const
{
    return QFileInfo::exists(pendingPath(serial));
}

SettingsFile::ReadResult SettingsArchive::pending(const QString &serial) const
{
    return SettingsFile::read(pendingPath(serial));
}

bool SettingsArchive::removePending(const QString &serial)
{
    const QString path = pendingPath(serial);
    return QFile::remove(path) || !QFileInfo::exists(path);
}

bool SettingsArchive::beforeWrite(const QString &serial, const SettingsImage &lastRead,
    const SettingsImage &writing, const QDateTime &when, QString *error)
{
    QString backupError;
    if (!lastRead.isEmpty()) {
        SettingsFileData backup;
        backup.serial = serial;
        backup.image = lastRead;
        keepBackup(backup, when, &backupError);
    }
    SettingsFileData record;
    record.serial = serial;
    record.image = writing;
    record.saved = when.toUTC();
    if (!recordPending(record, error))
        return false;
    if (error)
        *error = backupError;
    return true;
}

SettingsArchive::PendingCheck SettingsArchive::checkPending(
    const QString &serial, const SettingsImage &block)
{
    PendingCheck check;
    if (!hasPending(serial))
        return check;
    const SettingsFile::ReadResult record = pending(serial);
    if (!record.ok || record.data.image.layout != block.layout) {
        check.state = PendingState::Unusable;
        check.error = record.ok ? FeatureTexts::text("files.pendingLayout",
                          "The pending record is for another settings layout.")
                                : record.error;
        removePending(serial);
        return check;
    }
    if (SettingsFile::differences(record.data.image, block).isEmpty()) {
        check.state = PendingState::Finished;
        removePending(serial);
        return check;
    }
    check.state = PendingState::Unfinished;
    check.record = record.data;
    return check;
}
