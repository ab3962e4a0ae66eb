#include "PortHolder.h"

#include "LinkPorts.h"
#include "PortAccess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace PortHolder
{

QString describeIn(const QString &procRoot, const QString &devicePath, qint64 ownPid)
{
    const QString device = QFileInfo(devicePath).canonicalFilePath();
    if (device.isEmpty())
        return QString();
    const QDir proc(procRoot);
    QStringList holders;
    const QStringList entries = proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QList<qint64> pids;
    for (const QString &entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (numeric && pid != ownPid)
            pids << pid;
    }
    std::sort(pids.begin(), pids.end());
    for (const qint64 pid : qAsConst(pids)) {
        const QString folder = proc.filePath(QString::number(pid));
        // A process of another user keeps its folder shut: not seen.
        const QFileInfoList links
            = QDir(folder + QStringLiteral("/fd"))
                  .entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot);
        const bool holds = std::any_of(links.begin(), links.end(),
            [&](const QFileInfo &link) { return link.symLinkTarget() == device; });
        if (!holds)
            continue;
        QFile comm(folder + QStringLiteral("/comm"));
        QString name;
        if (comm.open(QIODevice::ReadOnly))
            name = QString::fromUtf8(comm.readAll()).trimmed();
        holders << QStringLiteral("%1 (PID %2)")
                       .arg(name.isEmpty() ? QStringLiteral("?") : name)
                       .arg(pid);
    }
    return holders.join(QStringLiteral(", "));
}

QString describe(const QString &portName)
{
#ifdef Q_OS_LINUX
    if (!LinkPorts::isLocal(portName))
        return QString();
    return describeIn(QStringLiteral("/proc"), PortAccess::DevicePath(portName),
        QCoreApplication::applicationPid());
#else
    Q_UNUSED(portName)
    return QString();
#endif
}

} // namespace PortHolder
