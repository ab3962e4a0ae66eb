// Which kind of link port serves a port name: a name with a registered
// prefix goes to that kind (tests register an in-process controller),
// "rfc2217://HOST:PORT" to a serial port on another computer (Rfc2217Port),
// anything else is a serial port of this computer.
#pragma once

#include "LinkPort.h"

#include <functional>
#include <memory>

namespace LinkPorts
{

using Maker = std::function<std::unique_ptr<LinkPort>()>;

// A new, closed port of the kind that serves `name`.
std::unique_ptr<LinkPort> create(const QString &name);
// Names beginning with `prefix` are served by ports that `maker` makes.
// Thread-safe; a later registration of the same prefix replaces the earlier.
void addKind(const QString &prefix, Maker maker);
void removeKind(const QString &prefix);
// The registered prefix that serves `name`; empty for a serial port of this
// computer. Two names of the same kind share a port object's kind.
QString kindOf(const QString &name);
// Whether `name` is a serial port of this computer.
bool isLocal(const QString &name);

} // namespace LinkPorts
