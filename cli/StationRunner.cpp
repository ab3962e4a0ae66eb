/*
 * Runs the station from start to summary on one event loop. run() checks the profile and the
 * report file, then watchPorts() creates a StationPort for each new port name, and their signals
 * drive the rest: finished units are counted, printed and appended to the report, and progress
 * goes to the live view. An interrupt is the way out of the loop: onInterrupt() tells the ports,
 * and endWhenIdle() is called again on each idle or stopped signal until the loop can quit. The
 * live lines are on stderr, so other output has to erase and redraw them.
 */
#include "StationRunner.h"

#include "CliConsole.h"
#include "CliReport.h"
#include "PortList.h"
#include "ProgressView.h"
#include "StationPort.h"

#include <QDir>
#include <QEventLoop>

namespace Cli
{

namespace
{

// How often the port list is looked at again for ports that appeared.
constexpr int PortListMs = 1000;

} // namespace

StationRunner::StationRunner(const Plan &plan, CliConsole &console, QObject *parent)
    : QObject(parent)
    , plan(plan)
    , console(console)
{
}

StationRunner::~StationRunner()
{
    // The ports are also children of this object. Deleting them here takes them off the parent's
    // list and happens while the runner's members still exist, which ~QObject would be too late
    // for.
    qDeleteAll(ports);
    delete view;
}

int StationRunner::run()
{
    // Everything that can be wrong with the command is told before a port is opened.
    const SettingsProfile::ReadResult read = SettingsProfile::read(plan.file);
    // The view does not exist yet, but say() can be used: `liveView` is still false, so it leaves
    // the view alone.
    if (!read.ok) {
        say(QDir::toNativeSeparators(plan.file) + QStringLiteral(": ") + read.error);
        return ExitUsage;
    }
    profile = read.profile;
    QString error;
    if (!plan.report.isEmpty() && !report.open(plan.report, &error)) {
        say(QDir::toNativeSeparators(plan.report) + QStringLiteral(": ") + error);
        return ExitUsage;
    }

    // Set before the view is made, which depends on it; without a terminal there is no width to
    // ask for and 80 columns are used.
    liveView = console.stderrIsTerminal();
    sharedTerminal = liveView && console.stdoutIsTerminal();
    view = new ProgressView(liveView, liveView ? console.columns() : 80);
    const InterruptScope interrupts(console);
    connect(&console, &CliConsole::interrupted, this, &StationRunner::onInterrupt);

    say(QStringLiteral("station: %1, Ctrl+C ends it")
            .arg(profile.wholeFile
                    ? QStringLiteral("settings file with %1 settings").arg(profile.keys.size())
                    : QStringLiteral("profile of %1 setting(s): %2")
                          .arg(profile.keys.size())
                          .arg(profile.keys.join(QStringLiteral(", ")))));
    QEventLoop events;
    // Set before the ports start, so that their signals find the loop, and cleared after exec()
    // because `events` is local to this call.
    loop = &events;
    watchPorts();
    // Ports named in the plan are a fixed list, so one look is enough; otherwise the timer looks
    // again every second.
    if (plan.ports.isEmpty()) {
        connect(&portTimer, &ClockTimer::timeout, this, &StationRunner::watchPorts);
        portTimer.setInterval(PortListMs);
        portTimer.start();
    }
    events.exec();
    loop = nullptr;
    portTimer.stop();

    // In place of the live lines on a terminal: they said only what each
    // port was waiting for.
    if (sharedTerminal)
        console.writeErr(view->erase());
    // Returned units are not part of the total: 5 ok, 1 failed and 2 returned give "6 unit(s): 5
    // ok, 1 failed; 2 plugged in again".
    console.writeOut(
        QStringLiteral("station: %1 unit(s): %2 ok, %3 failed; %4 plugged in again and left "
                       "alone\n")
            .arg(succeeded + failed)
            .arg(succeeded)
            .arg(failed)
            .arg(returned)
            .toUtf8());
    // A report line that could not be written makes the run fail even when every unit was ok.
    return failed > 0 || reportFailed ? ExitFailed : ExitOk;
}

void StationRunner::watchPorts()
{
    if (interrupted)
        return;
    const QStringList names = plan.ports.isEmpty() ? PortList::ports() : plan.ports;
    for (const QString &name : names) {
        bool known = false;
        // Ports are not taken off the list during a run, so a name that vanishes and comes back
        // keeps its StationPort, and a name given twice gets only one.
        for (const StationPort *port : qAsConst(ports))
            known = known || port->port() == name;
        if (known)
            continue;
        auto *port = new StationPort(name, profile, configured, this);
        ports << port;
        connect(port, &StationPort::unitDone, this, &StationRunner::onUnitDone);
        connect(port, &StationPort::unitReturned, this,
            [this](const QString &portName, const QString &serial) {
                ++returned;
                printLine(StationReport::returnedLine(portName, serial));
            });
        connect(port, &StationPort::progressed, this, &StationRunner::progress);
        connect(port, &StationPort::idle, this, &StationRunner::endWhenIdle);
        connect(port, &StationPort::stopped, this, &StationRunner::endWhenIdle);
        // Started after the connections are made, so that a signal sent from within start() is not
        // lost.
        port->start();
    }
}

void StationRunner::onUnitDone(const UnitRecord &record)
{
    ++(record.ok ? succeeded : failed);
    // Printed as one text, so the live lines are erased and redrawn once and the change lines stay
    // directly below their unit.
    printLine((QStringList { StationReport::textLine(record) } + StationReport::changeLines(record))
                  .join(QLatin1Char('\n')));
    QString error;
    // A failed append does not stop the station: it is remembered for the exit code, and the next
    // unit's line is tried again.
    if (report.isOpen() && !report.append(record, &error)) {
        reportFailed = true;
        say(QStringLiteral("the report %1 cannot be written: %2")
                .arg(QDir::toNativeSeparators(plan.report), error));
    }
}

void StationRunner::progress(const QString &port, const QString &phase, int percent)
{
    // Into a file or a pipe the unit lines say it all: no phase lines for hours.
    if (liveView)
        console.writeErr(view->update(port, phase, percent));
}

void StationRunner::printLine(const QString &text)
{
    // Needed only when stdout is a terminal too; redirected output cannot run into the live lines.
    if (sharedTerminal)
        console.writeErr(view->erase());
    console.writeOut((text + QLatin1Char('\n')).toUtf8());
    if (sharedTerminal)
        console.writeErr(view->redraw());
}

void StationRunner::say(const QString &text)
{
    // Tests `liveView` rather than `sharedTerminal`: the message goes to stderr, where the live
    // lines are, wherever stdout leads.
    if (liveView)
        console.writeErr(view->erase());
    console.writeErr((QStringLiteral("quellin-cli: ") + text + QLatin1Char('\n')).toUtf8());
    if (liveView)
        console.writeErr(view->redraw());
}

void StationRunner::onInterrupt(int count)
{
    if (count >= 3) {
        say(QStringLiteral("interrupted three times: ending at once"));
        console.endAtOnce(ExitFailed);
        return;
    }
    // A second Ctrl+C prints nothing and repeats the steps below.
    if (count == 1)
        say(QStringLiteral("interrupted: units under way finish the setting being written, then "
                           "the station ends (press Ctrl+C twice more to end at once)"));
    // Set before the ports are told, because endWhenIdle() ignores their signals while this is
    // false.
    interrupted = true;
    portTimer.stop();
    for (StationPort *port : qAsConst(ports))
        port->interrupt();
    // Called directly as well, for ports that were idle already and for a run without any ports.
    endWhenIdle();
}

// Ends in two stages: once no port is busy, all are told to stop; once all have stopped, the loop
// quits. With two ports, one idle and one writing, nothing is stopped until the second is done.
void StationRunner::endWhenIdle()
{
    if (!interrupted)
        return;
    for (const StationPort *port : qAsConst(ports))
        if (port->isBusy())
            return;
    // This function runs again for each signal; the flag, set before the loop, keeps stop() to one
    // call per port even if a port reports back from within it.
    if (!stopping) {
        stopping = true;
        for (StationPort *port : qAsConst(ports))
            port->stop();
    }
    for (const StationPort *port : qAsConst(ports))
        if (!port->isStopped())
            return;
    if (loop)
        loop->quit();
}

} // namespace Cli
