#include "SettingsArchive.h"

#include "FeatureTexts.h"
#include "SettingsMap.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>
#include <QTimeZone>
#include <QUuid>
#include <algorithm>

namespace
{

const QString BackupsFolder = QStringLiteral("backups");
const QString PendingFolder = QStringLiteral("pending");
const QString Suffix = QStringLiteral(".json");
// UTC to the millisecond, sortable as text, no ':' (not allowed on Windows).
const QString TimeFormat = QStringLiteral("yyyyMMdd'T'HHmmss.zzz'Z'");
constexpr int MaxFolderName = 64;

// Backups are numbered in the order they are made, with the UTC time to the
// millisecond after the number: "000042_20261216T120000.000Z.json".
const QRegularExpression &numberedName()
{
    // Eighteen digits at most, so the number fits a qint64.
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{6,18})_(\\d{8}T\\d{6}\\.\\d{3}Z)\\.json$"));
    return pattern;
}

// Backups made before they were numbered: the time alone.
const QRegularExpression &timeName()
{
    static const QRegularExpression pattern(QStringLiteral("^(\\d{8}T\\d{6}\\.\\d{3}Z)\\.json$"));
    return pattern;
}

QString backupName(qint64 sequence, const QDateTime &when)
{
    // Padding never cuts: 42 becomes "000042", while 1234567 keeps its seven digits.
    return QString::number(sequence).rightJustified(6, QLatin1Char('0')) + QLatin1Char('_')
        + when.toUTC().toString(TimeFormat) + Suffix;
}

QDateTime backupTime(const QString &text)
{
    // The Z in the format is quoted text, so the parsed time counts as local. Setting the zone
    // then relabels it as UTC without moving the clock reading.
    QDateTime time = QDateTime::fromString(text, TimeFormat);
    time.setTimeZone(QTimeZone::utc());
    return time;
}

// Takes the lock as soon as it is free, looking again every few milliseconds
// (QLockFile::tryLock's own wait doubles up to seconds between looks); false
// after ten seconds. Another program holds it only while it names a backup.
bool lockSoon(QLockFile &lock)
{
    constexpr int GiveUpMs = 10000;
    QElapsedTimer waited;
    waited.start();
    int pauseMs = 1;
    while (!lock.tryLock(0)) {
        if (lock.error() == QLockFile::PermissionError || lock.error() == QLockFile::UnknownError
            || waited.elapsed() >= GiveUpMs)
            return false;
        QThread::msleep(pauseMs);
        pauseMs = qMin(pauseMs * 2, 8);
    }
    return true;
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
    // Works on UTF-8 bytes, so a character outside ASCII gives several escapes. "Ab-1" becomes
    // "A_62-1"; '_' itself is escaped too, which keeps the names unambiguous.
    for (const char byte : bytes) {
        const uchar c = uchar(byte);
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')
            name += QLatin1Char(char(c));
        else
            name += QLatin1Char('_') + QString::number(c, 16).rightJustified(2, QLatin1Char('0'));
    }
    // No escape yields a lone "_", so the empty serial number shares its folder with no other.
    if (name.isEmpty())
        return QStringLiteral("_");
    // 46 characters, "_~" and 16 hash digits make exactly 64. The hash covers the whole serial
    // number, so long ones with the same beginning stay apart, and '~' never occurs in an uncut
    // name.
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
    const auto cannotWrite = [error](const QString &file, const QString &why) {
        if (error)
            *error = FeatureTexts::text("files.cannotWrite", "Cannot write the file %1: %2")
                         .arg(QDir::toNativeSeparators(file), why);
        return false;
    };

    SettingsFileData backup = data;
    // The controller's bytes as they were, also those the window cannot
    // show: writing the backup back restores them.
    backup.exact = true;
    backup.saved = when.toUTC();
    const QString refused = SettingsFile::problem(backup, data.model);
    if (!refused.isEmpty()) {
        if (error)
            *error = refused;
        return false;
    }
    // Written whole and synced under a name of its own first (the file holds
    // the time to the second only, so the name chosen later does not change
    // it): the lock is then held only to number it, give it its name and prune.
    const QString incoming = folder + QStringLiteral("/.incoming-")
        + QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".tmp");
    {
        QSaveFile out(incoming);
        const QByteArray content = SettingsFile::toJson(backup);
        if (!out.open(QIODevice::WriteOnly) || out.write(content) != content.size()
            || !out.commit())
            return cannotWrite(incoming, out.errorString());
    }

    // One program at a time numbers, names and prunes a controller's
    // backups: two sessions at once never take the same number or replace
    // each other's file.
    QLockFile lock(folder + QStringLiteral("/.lock"));
    if (!lockSoon(lock)) {
        QFile::remove(incoming);
        return cannotWrite(lock.fileName(),
            lock.error() == QLockFile::LockFailedError
                ? QStringLiteral("locked by another program")
                : QStringLiteral("the lock file cannot be created"));
    }
    const QList<Backup> before = backups(data.serial);
    QDateTime time = when.toUTC();
    const auto timeTaken = [&before](const QDateTime &t) {
        return std::any_of(before.cbegin(), before.cend(),
            [&t](const Backup &backup) { return backup.time == t; });
    };
    while (timeTaken(time))
        time = time.addMSecs(1);
    qint64 sequence = before.isEmpty() ? 1 : before.first().sequence + 1;
    QString file = folder + QLatin1Char('/') + backupName(sequence, time);
    while (QFileInfo::exists(file))
        file = folder + QLatin1Char('/') + backupName(++sequence, time);
    if (!QFile::rename(incoming, file)) {
        QFile::remove(incoming);
        return cannotWrite(file, QStringLiteral("cannot be renamed"));
    }
    if (path)
        *path = file;

    QList<Backup> all = backups(data.serial);
    while (all.size() > MaxBackups) {
        const Backup oldest = all.takeLast();
        if (oldest.path != file)
            QFile::remove(oldest.path);
    }
    return true;
}

QList<SettingsArchive::Backup> SettingsArchive::backups(const QString &serial) const
{
    const QDir folder(backupFolder(serial));
    QList<Backup> list;
    for (const QString &name : folder.entryList({ QStringLiteral("*.json") }, QDir::Files)) {
        if (const QRegularExpressionMatch numbered = numberedName().match(name);
            numbered.hasMatch())
            list.append({ folder.filePath(name), backupTime(numbered.captured(2)),
                numbered.captured(1).toLongLong() });
        else if (const QRegularExpressionMatch timed = timeName().match(name); timed.hasMatch())
            list.append({ folder.filePath(name), backupTime(timed.captured(1)), 0 });
    }
    // Numbered ones by their number; the older, unnumbered ones by their time.
    std::sort(list.begin(), list.end(), [](const Backup &a, const Backup &b) {
        // Sequence 0 puts the unnumbered ones last. Among those the paths differ only in a time of
        // fixed width, so comparing text compares times.
        if (a.sequence != b.sequence)
            return a.sequence > b.sequence;
        return a.path > b.path;
    });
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
    // What is being written, byte for byte (a write may keep bytes the
    // window cannot show).
    SettingsFileData record = data;
    record.exact = true;
    return SettingsFile::write(pendingPath(data.serial), record, error, data.model);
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
    // A failed removal still counts as success when there was no file to begin with.
    return QFile::remove(path) || !QFileInfo::exists(path);
}

bool SettingsArchive::beforeWrite(const QString &serial, const SettingsImage &lastRead,
    const SettingsImage &writing, const QDateTime &when, QString *error)
{
    // The backup comes first: if it fails, no new pending record is made and an earlier one stays
    // as it was. The backup's own time is set in keepBackup().
    if (!lastRead.isEmpty()) {
        SettingsFileData backup;
        backup.serial = serial;
        backup.image = lastRead;
        if (!keepBackup(backup, when, error))
            return false;
    }
    SettingsFileData record;
    record.serial = serial;
    record.image = writing;
    record.saved = when.toUTC();
    return recordPending(record, error);
}

SettingsArchive::PendingCheck SettingsArchive::checkPending(
    const QString &serial, const SettingsImage &block)
{
    PendingCheck check;
    if (!hasPending(serial))
        return check;
    check.path = pendingPath(serial);
    const SettingsFile::ReadResult record = pending(serial);
    if (!record.ok && record.newerVersion) {
        // A newer program knows what to do with it: it stays untouched.
        check.state = PendingState::Newer;
        check.error = record.error;
        return check;
    }
    if (!record.ok || record.data.image.layout != block.layout) {
        check.state = PendingState::SetAside;
        check.error = record.ok ? FeatureTexts::text("files.pendingLayout",
                          "The pending record is for another settings layout.")
                                : record.error;
        check.setAsidePath = setPendingAside(serial);
        return check;
    }
    if (notStoredOf(record.data.image, block).isEmpty()) {
        check.state = PendingState::Finished;
        removePending(serial);
        return check;
    }
    check.state = PendingState::Unfinished;
    check.record = record.data;
    return check;
}

QString SettingsArchive::setPendingAside(const QString &serial)
{
    const QString from = pendingPath(serial);
    // Folder names never hold a '.': "<name>.set-aside-<time>.json" is no
    // controller's record, and the time tells when it was set aside.
    const QString stem = rootPath + QLatin1Char('/') + PendingFolder + QLatin1Char('/')
        + folderName(serial) + QStringLiteral(".set-aside-")
        + QDateTime::currentDateTimeUtc().toString(TimeFormat);
    QString to = stem + Suffix;
    for (int n = 2; QFileInfo::exists(to); ++n)
        to = stem + QLatin1Char('-') + QString::number(n) + Suffix;
    return QFile::rename(from, to) ? to : QString();
}

QList<int> SettingsArchive::notStoredOf(const SettingsImage &record, const SettingsImage &block)
{
    QList<int> offsets;
    for (const SettingsMap::WriteField &field : SettingsMap::WriteTable)
        if (field.layout <= record.layout && record.has(field.offset)
            && (!block.has(field.offset)
                || block.value(field.offset) != record.value(field.offset)))
            offsets << field.offset;
    return offsets;
}
