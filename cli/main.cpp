// quellin-cli: reads, writes and compares Quellin controllers from the
// command line, many at once, with the window's session and settings files.
#include "CliCommand.h"
#include "CliConsole.h"
#include "Platform.h"
#include "SettingsArchive.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    int code = 0;
    {
        QCoreApplication app(argc, argv);
        // The window's data folder: backups and pending records are shared.
        QCoreApplication::setApplicationName(QLatin1String(SettingsArchive::ApplicationName));
        Cli::SystemConsole console;
        code = Cli::runCommand(app.arguments().mid(1), console);
    }
    return Cli::endProcess(code);
}
