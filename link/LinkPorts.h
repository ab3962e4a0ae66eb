// Which kind of link port serves a port name: a name with a registered
// prefix goes to that kind (tests register an in-process controller),
// "rfc2217://HOST:PORT" to a serial port on another computer (Rfc2217Port),
// anything else is a serial port of this computer. A registered kind may
// also say what the search asks of a name before it opens a port: whether
// it is there, and which plugging-in of it (PortAccess::Identity).
#pragma once

#include "LinkPort.h"

#include <functional>
#include <memory>

namespace LinkPorts
{

using Maker = std::function<std::unique_ptr<LinkPort>()>;
// The identity of a port name of the kind now: empty while it is absent,
// another one once it was plugged in again.
using Identifier = std::function<QString(const QString &name)>;

// A new, closed port of the kind that serves `name`.
std::unique_ptr<LinkPort> create(const QString &name);
// Names beginning with `prefix` are served by ports that `maker` makes, and
// `identify` tells their identity (none: a name stands for itself, always
// there to try). Thread-safe; a later registration of the same prefix
// replaces the earlier.
void addKind(const QString &prefix, Maker maker, Identifier identify = {});
void removeKind(const QString &prefix);
// The registered prefix that serves `name`; empty for a serial port of this
// computer. Two names of the same kind share a port object's kind.
QString kindOf(const QString &name);
// Whether `name` is a serial port of this computer.
bool isLocal(const QString &name);
// The identity of a name that is no serial port of this computer, as its
// kind tells it.
QString identityOf(const QString &name);

} // namespace LinkPorts
