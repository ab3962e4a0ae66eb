/*
 * Builds the list of ports to search and tells whether a named port is there. ports() takes the
 * names from QUELLIN_PORTS when it is set, else from the serial ports the system reports, less
 * those that serve as the Linux console.
 */
#include "PortList.h"

#include "LinkPorts.h"

#include <QFile>
#include <QFileInfo>
#include <QSerialPortInfo>

namespace Cli
{
namespace PortList
{

namespace
{

QString lastComponent(const QString &name)
{
    const int slash = int(name.lastIndexOf(QLatin1Char('/')));
    // "/dev/ttyS0" gives "ttyS0", so a full path and a bare name compare as equal in
    // withoutConsole().
    return slash < 0 ? name : name.mid(slash + 1);
}

} // namespace

QStringList fromList(const QString &value)
{
    QStringList names;
    for (const QString &part : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString name = part.trimmed();
        // Keeps the order of first mention: "a, b,,a" gives a and b.
        if (!name.isEmpty() && !names.contains(name))
            names << name;
    }
    return names;
}

QStringList withoutConsole(const QStringList &names, const QStringList &consoleNames)
{
    QStringList kept;
    for (const QString &name : names) {
        bool console = false;
        for (const QString &c : consoleNames)
            console = console || lastComponent(name) == lastComponent(c);
        if (!console)
            kept << name;
    }
    return kept;
}

QStringList consoleNames()
{
#ifdef Q_OS_LINUX
    QFile active(QStringLiteral("/sys/class/tty/console/active"));
    // When the file cannot be opened there are no console names, and no port is dropped.
    if (active.open(QIODevice::ReadOnly))
        return QString::fromLatin1(active.readAll())
            .simplified()
            .split(QLatin1Char(' '), Qt::SkipEmptyParts);
#endif
    return {};
}

QStringList ports()
{
    // A set variable wins even when it is empty, which gives no ports. Its names are not filtered,
    // so a console port named there stays.
    if (qEnvironmentVariableIsSet("QUELLIN_PORTS"))
        return fromList(qEnvironmentVariable("QUELLIN_PORTS"));
    QStringList names;
    const auto infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : infos)
        if (!names.contains(info.portName()))
            names << info.portName();
    return withoutConsole(names, consoleNames());
}

bool isPresent(const QString &name)
{
    // A simulated port tells; a network port names itself (only its
    // connection tells whether the other end is there).
    if (!LinkPorts::isLocal(name))
        return !LinkPorts::identityOf(name).isEmpty();
    if (QFileInfo(name).isAbsolute())
        return QFileInfo::exists(name);
    const auto infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : infos)
        if (info.portName() == name || info.systemLocation() == name)
            return true;
    return false;
}

} // namespace PortList
} // namespace Cli
