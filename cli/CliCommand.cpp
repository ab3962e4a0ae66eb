#include "CliCommand.h"

#include "CliConsole.h"
#include "CliPlan.h"
#include "CliReport.h"
#include "CliRunner.h"
#include "Languages.h"
#include "StationRunner.h"
#include "WindowTexts.h"
#include "WireLogFile.h"

#include <QLocale>

namespace Cli
{

int runCommand(const QStringList &arguments, CliConsole &console)
{
    const Plan plan = parse(arguments);
    if (!plan.usageError.isEmpty()) {
        console.writeErr((QStringLiteral("quellin-cli: ") + plan.usageError + QLatin1Char('\n')
            + usageHint() + QLatin1Char('\n'))
                             .toLocal8Bit());
        return ExitUsage;
    }
    if (plan.command == Command::Help) {
        console.writeOut(helpText().toLocal8Bit());
        return ExitOk;
    }
    if (plan.command == Command::Version) {
        console.writeOut((versionText() + QLatin1Char('\n')).toLocal8Bit());
        return ExitOk;
    }
    // The window's words in the lines for people (captions, values): the
    // language asked for, else the system's as the window takes it.
    QString language = plan.language;
    if (language.isEmpty())
        language = LanguageCode(StartupLanguageIndex(QLocale::system().name()));
    WindowTexts::useBuiltInLanguage(language.isEmpty() ? QStringLiteral("en") : language);
    // The wire log is tapped below the sessions: every port of the run
    // writes into it, from the first probe on.
    WireLogFile wireLog;
    if (!plan.wireLog.isEmpty()) {
        QString error;
        if (!wireLog.open(plan.wireLog, &error)) {
            console.writeErr(QStringLiteral("quellin-cli: cannot write the wire log %1: %2\n")
                                 .arg(plan.wireLog, error)
                                 .toLocal8Bit());
            return ExitUsage;
        }
        WireLog::addSink(&wireLog);
    }
    int exit = ExitOk;
    if (plan.command == Command::Station) {
        StationRunner station(plan, console);
        exit = station.run();
    } else {
        CliRunner runner(plan, console);
        exit = runner.run();
    }
    if (!plan.wireLog.isEmpty()) {
        WireLog::removeSink(&wireLog);
        // A log cut short is said, but does not change what the run did.
        if (!wireLog.writeError().isEmpty())
            console.writeErr(QStringLiteral("quellin-cli: the wire log %1 is incomplete: %2\n")
                                 .arg(plan.wireLog, wireLog.writeError())
                                 .toLocal8Bit());
    }
    return exit;
}

} // namespace Cli
