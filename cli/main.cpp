// quellin-cli: reads, writes and compares Quellin controllers from the
// command line, many at once, with the window's session and settings files.
#include "CliPlan.h"
#include "CliReport.h"
#include "CliRunner.h"
#include "SettingsArchive.h"
#include "StationRunner.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The window's data folder: backups and pending records are shared.
    QCoreApplication::setApplicationName(QLatin1String(SettingsArchive::ApplicationName));

    const Cli::Plan plan = Cli::parse(app.arguments().mid(1));
    if (!plan.usageError.isEmpty()) {
        std::fprintf(stderr, "quellin-cli: %s\n%s\n", qPrintable(plan.usageError),
            qPrintable(Cli::usageHint()));
        return Cli::ExitUsage;
    }
    if (plan.command == Cli::Command::Help) {
        std::fputs(qPrintable(Cli::helpText()), stdout);
        return Cli::ExitOk;
    }
    if (plan.command == Cli::Command::Version) {
        std::printf("%s\n", qPrintable(Cli::versionText()));
        return Cli::ExitOk;
    }
    if (plan.command == Cli::Command::Station) {
        Cli::StationRunner station(plan);
        return station.run();
    }
    Cli::CliRunner runner(plan);
    return runner.run();
}
