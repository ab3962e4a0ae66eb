// The serial ports quellin-cli works on: those named in QUELLIN_PORTS when
// it is set, else every serial port of the system except the system console,
// which must never receive a probe.
#pragma once

#include <QString>
#include <QStringList>

namespace Cli
{
namespace PortList
{

// The comma-separated paths of QUELLIN_PORTS, trimmed, empty ones and
// repeats left out.
QStringList fromList(const QString &value);

// `names` without the console's devices. Both may be names ("ttyS0") or
// paths ("/dev/ttyS0"): they are compared by their last component.
QStringList withoutConsole(const QStringList &names, const QStringList &consoleNames);

// The devices of the system console (on Linux /sys/class/tty/console/active,
// e.g. "tty0 ttyS0"); none elsewhere.
QStringList consoleNames();

// The ports to probe, as above.
QStringList ports();

// Whether the port `name` is there to be opened: a serial port of this
// computer that exists, a simulated port plugged in; a network port always
// counts as there (only its connection tells).
bool isPresent(const QString &name);

} // namespace PortList
} // namespace Cli
