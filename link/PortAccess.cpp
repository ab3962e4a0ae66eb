#include "PortAccess.h"

#include "LinkPorts.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>

namespace PortAccess
{

namespace
{

#ifdef Q_OS_WIN
// Windows names a port "COM12" or, in its device namespace, "\\.\COM12"
// (the form Win32 needs above COM9): the same port either way, never a file.
const QLatin1String DeviceNamespace("\\\\.\\");

bool inDeviceNamespace(const QString &name)
{
    return name.startsWith(DeviceNamespace);
}
#endif

} // namespace

QString DevicePath(const QString &name)
{
    if (!LinkPorts::isLocal(name))
        return name;
#ifdef Q_OS_WIN
    if (inDeviceNamespace(name))
        return name;
#endif
    if (QDir::isAbsolutePath(name))
        return name;
    // The system's list names ports without their folder ("ttyUSB0"); a
    // port that has gone meanwhile is looked for where Unix keeps devices.
    QString location = QSerialPortInfo(name).systemLocation();
    if (location.isEmpty())
        location = QStringLiteral("/dev/") + name;
    return QDir::isAbsolutePath(location) && QFileInfo::exists(location) ? location : name;
}

Problem Classify(QSerialPort::SerialPortError error, bool isFile, bool readWrite)
{
    if (error != QSerialPort::PermissionError)
        return Unavailable;
    // A denied open of a file this user can read and write means another holder, so Busy. Without
    // a device file the rights are unknown, and the answer is Busy too.
    return isFile && !readWrite ? NoPermission : Busy;
}

Problem ClassifyOpenFailure(QSerialPort::SerialPortError error, const QString &name)
{
    const QString path = DevicePath(name);
    const QFileInfo info(path);
    // The path test comes first because QFileInfo would look up a bare name in the working
    // directory.
    const bool isFile = QDir::isAbsolutePath(path) && info.exists();
    return Classify(error, isFile, isFile && info.isReadable() && info.isWritable());
}

QString Identity(const QString &name)
{
    // Another kind's name: as the kind tells (a network port is always there
    // to try and stands for itself).
    if (!LinkPorts::isLocal(name))
        return LinkPorts::identityOf(name);
#ifdef Q_OS_WIN
    if (inDeviceNamespace(name))
        return name.mid(DeviceNamespace.size());
#endif
    const QString path = DevicePath(name);
    if (!QDir::isAbsolutePath(path))
        return name;
    const QFileInfo info(path);
    if (!info.exists())
        return QString();
    // A device made anew (plugged in again) has a new change time, even
    // where the system gives it the same name.
    return info.canonicalFilePath() + QLatin1Char('@')
        + QString::number(info.metadataChangeTime().toMSecsSinceEpoch());
}

} // namespace PortAccess

namespace
{

// Forgets the entries of ports that a pass did not find.
template <typename Entry>
void keepExisting(QHash<QString, Entry> &ports, const QStringList &existing)
{
    for (auto it = ports.begin(); it != ports.end();) {
        if (existing.contains(it.key()))
            ++it;
        else
            it = ports.erase(it);
    }
}

} // namespace

bool PortProblems::note(const QString &port, PortAccess::Problem problem)
{
    // Forgetting here makes a later problem news again: Busy, Busy, Unavailable, Busy returns
    // true, false, false, true.
    if (problem == PortAccess::None || problem == PortAccess::Unavailable) {
        problems.remove(port);
        return false;
    }
    const auto it = problems.constFind(port);
    if (it != problems.cend() && *it == problem)
        return false;
    problems.insert(port, problem);
    return true;
}

void RefusedPorts::refuse(const QString &port, const QString &identity, const QString &layout)
{
    refused.insert(port, Entry { identity, layout });
}

bool RefusedPorts::skips(const QString &port, const QString &identity)
{
    const auto it = refused.find(port);
    if (it == refused.end())
        return false;
    // An empty identity never matches, so a port that is gone loses its entry at this query.
    if (!identity.isEmpty() && identity == it->identity)
        return true;
    refused.erase(it);
    return false;
}

void RefusedPorts::forgetMissing(const QStringList &existing)
{
    keepExisting(refused, existing);
}

void HeldPorts::hold(const QString &port, const QString &identity, qint64 untilMs)
{
    held.insert(port, Entry { identity, untilMs });
}

bool HeldPorts::skips(const QString &port, const QString &identity, qint64 nowMs)
{
    const auto it = held.find(port);
    if (it == held.end())
        return false;
    // The end time is exclusive: with untilMs 5000 the port is skipped at 4999 and released at
    // 5000. Both times must come from the same clock.
    if (nowMs < it->untilMs && !identity.isEmpty() && identity == it->identity)
        return true;
    held.erase(it);
    return false;
}

void HeldPorts::forgetMissing(const QStringList &existing)
{
    keepExisting(held, existing);
}
