#include "CliCommand.h"

#include "CliConsole.h"
#include "CliPlan.h"
#include "CliReport.h"
#include "CliRunner.h"
#include "Languages.h"
#include "StationRunner.h"
#include "WindowTexts.h"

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
    if (plan.command == Command::Station) {
        StationRunner station(plan, console);
        return station.run();
    }
    CliRunner runner(plan, console);
    return runner.run();
}

} // namespace Cli
