// Which program holds a serial port, where the system tells it: on Linux the
// process that has the device open (a link in /proc/<pid>/fd), named by
// /proc/<pid>/comm; elsewhere nothing, and the port is just "in use". Only
// processes this user may look into are seen; this program itself is never
// the other program.
#pragma once

#include <QString>

namespace PortHolder
{

// "minicom (PID 1234)", each process that holds it in the order of their
// PIDs, joined with ", "; empty when no other process is known to hold it.
QString describe(const QString &portName);
// The same for the device file `devicePath`, looking in `procRoot` (a
// folder laid out as /proc) and leaving `ownPid` out.
QString describeIn(const QString &procRoot, const QString &devicePath, qint64 ownPid);

} // namespace PortHolder
