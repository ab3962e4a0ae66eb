/*
 * Builds the list of port names to probe, either from the environment variable alone or from the
 * system's ports minus the console's devices. Both ways keep the order found and drop repeats.
 */
#include "PortList.h"

#include <QFile>
#include <QSerialPortInfo>

namespace Cli
{
namespace PortList
{

namespace
{

QString lastComponent(const QString &name)
{
    // "/dev/ttyS0" gives "ttyS0", and a name without a slash stays whole.
    const int slash = int(name.lastIndexOf(QLatin1Char('/')));
    return slash < 0 ? name : name.mid(slash + 1);
}

} // namespace

QStringList fromList(const QString &value)
{
    QStringList names;
    for (const QString &part : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString name = part.trimmed();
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
    // The names are separated by spaces and end with a line break, which simplified() strips;
    // otherwise the last name would match no port.
    if (active.open(QIODevice::ReadOnly))
        return QString::fromLatin1(active.readAll())
            .simplified()
            .split(QLatin1Char(' '), Qt::SkipEmptyParts);
#endif
    return {};
}

QStringList ports()
{
    // A list from the variable skips the console filter, and a set but empty variable means no
    // ports.
    if (qEnvironmentVariableIsSet("QUELLIN_PORTS"))
        return fromList(qEnvironmentVariable("QUELLIN_PORTS"));
    QStringList names;
    const auto infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : infos)
        if (!names.contains(info.portName()))
            names << info.portName();
    return withoutConsole(names, consoleNames());
}

} // namespace PortList
} // namespace Cli
