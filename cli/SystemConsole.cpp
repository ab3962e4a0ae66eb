/*
 * Connects the console interface to the process's own streams, the platform's terminal queries and
 * its interrupt watcher, which exists only while interrupts are watched.
 */
#include "CliConsole.h"

#include "Platform.h"

#include <cstdio>
#include <cstdlib>

namespace Cli
{

namespace
{

// Flushed each time, so that erasing, printing and redrawing reach a shared terminal in that
// order.
void writeTo(FILE *stream, const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

SystemConsole::SystemConsole(QObject *parent)
    : CliConsole(parent)
{
}

SystemConsole::~SystemConsole() = default;

void SystemConsole::writeOut(const QByteArray &bytes)
{
    writeTo(stdout, bytes);
}

void SystemConsole::writeErr(const QByteArray &bytes)
{
    writeTo(stderr, bytes);
}

bool SystemConsole::stderrIsTerminal() const
{
    return Terminal::stderrIsTerminal();
}

bool SystemConsole::stdoutIsTerminal() const
{
    return Terminal::stdoutIsTerminal();
}

int SystemConsole::columns() const
{
    return Terminal::columns();
}

void SystemConsole::watchInterrupts(bool on)
{
    // Asking for the present state changes nothing, so a repeated "on" keeps the existing watcher.
    if (on == (watcher != nullptr))
        return;
    if (!on) {
        watcher.reset();
        return;
    }
    watcher = std::make_unique<InterruptWatcher>();
    connect(watcher.get(), &InterruptWatcher::interrupted, this, &CliConsole::interrupted);
}

void SystemConsole::endAtOnce(int code)
{
    // Skips destructors and exit handlers; output written through writeTo() is flushed already.
    std::_Exit(code);
}

} // namespace Cli
