// One run of quellin-cli from its arguments to its exit code: the command
// line checked, help and version, or the command carried out on `console`.
// The executable's main() is this on the process's own console.
#pragma once

#include <QStringList>

namespace Cli
{

class CliConsole;

// The exit code (CliReport's Exit*). Runs an event loop on the calling thread.
int runCommand(const QStringList &arguments, CliConsole &console);

} // namespace Cli
