/*
 * Carries out one plan, from checking its files to printing the results and returning the exit
 * code. run calls prepare, starts one ControllerJob per port and then waits in an event loop,
 * where a timer calls review to look for new ports, apply the timeout and give up silent ones.
 * Once allFinished holds, finish collects the results, saves read settings and prints. The flags
 * interrupted and timedOut and the pointer chosen stop further jobs from starting, and
 * resultsShown ends the live progress lines. Nothing resets this state, so an object serves for
 * one run.
 */
#include "CliRunner.h"

#include "CliConsole.h"
#include "Clock.h"
#include "ControllerJob.h"
#include "PortList.h"
#include "ProgressView.h"
#include "SettingsArchive.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

namespace Cli
{

namespace
{

// A port that stays silent to this many probes holds no controller.
constexpr int SilentProbes = 2;
// The timer's period, and also the width of the window in each second in which review looks for
// new ports. The two uses belong together: a window narrower than the period would miss seconds.
constexpr int ReviewMs = 100;

} // namespace

CliRunner::CliRunner(const Plan &plan, CliConsole &console, QObject *parent)
    : QObject(parent)
    , plan(plan)
    , console(console)
{
}

// The jobs are created without a parent and belong to this object. They go before the view,
// because their progress signals lead to code that uses it.
CliRunner::~CliRunner()
{
    qDeleteAll(jobs);
    delete view;
}

// Runs before any job exists, so a bad file or folder ends the run with ExitUsage and no port is
// opened. It also sets outputIsFolder, on which keepReadFiles relies.
bool CliRunner::prepare(QString *message)
{
    if (plan.command == Command::Write || plan.command == Command::Diff) {
        const SettingsProfile::ReadResult read = SettingsProfile::read(plan.file);
        if (!read.ok) {
            *message = QDir::toNativeSeparators(plan.file) + QStringLiteral(": ") + read.error;
            return false;
        }
        profile = read.profile;
    }
    if (plan.command == Command::Read && !plan.output.isEmpty()) {
        const QFileInfo output(plan.output);
        // With --all the output has to be a folder: a missing one is created along with its
        // parents, and an existing file of that name is refused.
        if (plan.target == Target::All) {
            if (output.exists() && !output.isDir()) {
                *message = plan.output
                    + QStringLiteral(": not a folder (--all writes one file per "
                                     "controller into a folder)");
                return false;
            }
            if (!QDir().mkpath(plan.output)) {
                *message = plan.output + QStringLiteral(": the folder cannot be created");
                return false;
            }
            // For one controller, "-o out" writes into the folder out if there is one, otherwise
            // to a file named out. The folder around that file must exist already; it is not
            // created.
            outputIsFolder = true;
        } else if (output.isDir()) {
            outputIsFolder = true;
        } else if (!output.absoluteDir().exists()) {
            *message = plan.output + QStringLiteral(": the folder does not exist");
            return false;
        }
    }
    return true;
}

// Blocks until every job has finished, or until timeout or interruption if there was never a port.
// Results are printed before it returns.
int CliRunner::run()
{
    QString message;
    if (!prepare(&message)) {
        say(message);
        return ExitUsage;
    }

    const bool terminal = console.stderrIsTerminal();
    view = new ProgressView(terminal, terminal ? console.columns() : 80);
    const InterruptScope interrupts(console);
    connect(&console, &CliConsole::interrupted, this, &CliRunner::onInterrupt);

    QEventLoop loop;
    // Taken before the first job starts; the timeout and the port search in review both count from
    // here.
    startedMs = Clock::instance().now();
    startJobs();
    reviewTimer.setInterval(ReviewMs);
    connect(&reviewTimer, &ClockTimer::timeout, this, [this, &loop] {
        review();
        if (allFinished())
            loop.quit();
    });
    reviewTimer.start();
    // A first review without waiting for the timer. If nothing is left to do after it, the loop is
    // not entered.
    review();
    if (!allFinished())
        loop.exec();
    reviewTimer.stop();
    return finish();
}

// Called once by run and then about every second by review, so it must add only ports that have no
// job yet.
void CliRunner::startJobs()
{
    if (interrupted || timedOut || chosen)
        return;
    QStringList ports;
    // A port named by the user is tried as given, without looking it up in the list of ports.
    if (plan.target == Target::Port)
        ports << plan.port;
    else
        ports = PortList::ports();
    for (const QString &port : qAsConst(ports)) {
        // Finished jobs stay in the list and count as known, so a port is searched once per run,
        // even if it vanishes and comes back.
        bool known = false;
        for (const ControllerJob *job : qAsConst(jobs))
            known = known || job->port() == port;
        if (known)
            continue;
        auto *job = new ControllerJob(plan, port, profile);
        // Listed and connected before start, so that signals sent during start arrive and
        // allFinished already counts the job.
        jobs << job;
        connect(job, &ControllerJob::progressed, this, &CliRunner::progress);
        connect(job, &ControllerJob::controllerFound, this, [this, job] { onJobFound(job); });
        connect(job, &ControllerJob::finished, this, [this] {
            if (allFinished()) {
                // Cuts the wait of up to 100 ms for the next tick. The loop is left from the
                // timer's handler, not from inside the job's signal.
                reviewTimer.setInterval(0); // the loop ends at the next review
                reviewTimer.start();
            }
        });
        job->start();
    }
}

// The live lines go to stderr, which keeps stdout for results that a script may read.
void CliRunner::progress(const QString &port, const QString &phase, int percent)
{
    if (chosen && port != chosen->port())
        return; // a job let go
    if (resultsShown)
        return; // the results stand where the live lines were
    console.writeErr(view->update(port, phase, percent));
}

// Matters only for Target::First; with --port or --all each job runs on by itself. A second
// controller found later changes nothing, as chosen is already set.
void CliRunner::onJobFound(ControllerJob *job)
{
    if (plan.target != Target::First || chosen)
        return;
    // The first controller found is the one used; the others are let go.
    for (ControllerJob *other : qAsConst(jobs))
        if (other != job)
            console.writeErr(view->update(other->port(), QStringLiteral("not used")));
    // Set between the two loops on purpose: from here on progress drops signals of the other jobs,
    // so nothing sent during dismiss can overwrite their "not used" lines.
    chosen = job;
    for (ControllerJob *other : qAsConst(jobs))
        if (other != job)
            other->dismiss();
}

void CliRunner::review()
{
    // A port that appears meanwhile is searched too.
    const qint64 elapsed = Clock::instance().now() - startedMs;
    // True on about one tick per second: at 2040 ms yes, at 2140 ms no. A tick that comes late can
    // skip a second, which only delays the search.
    if (plan.target != Target::Port && elapsed % 1000 < ReviewMs)
        startJobs();

    // timedOut makes this happen once, and it also keeps startJobs from adding ports after the
    // jobs were told to give up.
    if (!timedOut && elapsed >= plan.timeoutMs) {
        timedOut = true;
        for (ControllerJob *job : qAsConst(jobs))
            job->giveUp();
    }
    bool anyFound = false;
    for (const ControllerJob *job : qAsConst(jobs))
        anyFound = anyFound || job->foundController();
    // --all and list: once a controller is there, a port silent to a few
    // probes is taken for one without; with none yet, the timeout decides.
    if (anyFound && (plan.target == Target::All || plan.command == Command::List)) {
        // Runs on every review, so giveUp can reach the same job more than once and has to bear
        // that.
        for (ControllerJob *job : qAsConst(jobs))
            if (job->tally().silentFor(SilentProbes))
                job->giveUp();
    }
}

// The first press explains and stops, a second only repeats the request to the jobs, and the third
// ends the program without waiting for them.
void CliRunner::onInterrupt(int count)
{
    if (count >= 3) {
        say(QStringLiteral("interrupted three times: ending at once"));
        console.endAtOnce(ExitFailed);
        return;
    }
    if (count == 1)
        say(QStringLiteral("interrupted: the setting under way is finished, nothing more is sent "
                           "(press Ctrl+C twice more to end at once)"));
    // Blocks new jobs, lets allFinished end a run that has no port, and makes exitCode return
    // ExitFailed even if all results are Ok.
    interrupted = true;
    for (ControllerJob *job : qAsConst(jobs))
        job->interrupt();
}

bool CliRunner::allFinished() const
{
    // Without any port the run goes on, since one may still be plugged in; only timeout or
    // interruption ends it.
    if (jobs.isEmpty())
        return timedOut || interrupted;
    for (const ControllerJob *job : qAsConst(jobs))
        if (!job->isFinished())
            return false;
    return true;
}

// `reports` and `used` run in parallel: used[i] is the job that gave reports[i]. On success the
// first four characters of the message are cut off to make room for "saved to", so a job's message
// for a good read must begin with "read".
void CliRunner::keepReadFiles(QList<ControllerReport> &reports, const QList<ControllerJob *> &used)
{
    QSet<QString> names;
    for (int i = 0; i < reports.size(); ++i) {
        ControllerReport &report = reports[i];
        if (report.result != Result::Ok || used.at(i)->settingsText().isEmpty())
            continue;
        const QByteArray text = used.at(i)->settingsText();
        // With --json nothing is written here, as the settings are printed inside the report's
        // object.
        if (plan.output.isEmpty()) {
            if (!plan.json)
                console.writeOut(terminalSafeJson(text));
            continue;
        }
        QString path = plan.output;
        if (outputIsFolder) {
            const QString base = SettingsArchive::folderName(report.serial);
            QString name = base + QStringLiteral(".json");
            // Two controllers whose serials give the same base name "A" get "A.json" and
            // "A-2.json". Only names of this run are compared, so a file from an earlier run is
            // replaced.
            for (int n = 2; names.contains(name); ++n)
                name = base + QLatin1Char('-') + QString::number(n) + QStringLiteral(".json");
            names.insert(name);
            path = QDir(plan.output).filePath(name);
        }
        // QSaveFile writes to a temporary file and puts it in place on commit, so a failed write
        // leaves an existing file as it was.
        QSaveFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size() || !out.commit()) {
            report.result = Result::Failed;
            report.message = QStringLiteral("the settings were read, but %1 cannot be written: %2")
                                 .arg(QDir::toNativeSeparators(path), out.errorString());
            continue;
        }
        report.file = QDir::toNativeSeparators(path);
        // "read ..." becomes "saved to FILE ...", notes kept.
        report.message = QStringLiteral("saved to ") + report.file + report.message.mid(4);
    }
}

// Also works before the view exists, as when prepare fails, and after the results are out; the
// text is then written without any redrawing.
void CliRunner::say(const QString &text)
{
    // Above the live lines, which are drawn again below it: a notice that
    // wraps is neither overwritten nor cut by their cursor moves.
    const bool live = view && !resultsShown;
    if (live)
        console.writeErr(view->erase());
    console.writeErr((QStringLiteral("quellin-cli: ") + text + QLatin1Char('\n')).toUtf8());
    if (live)
        console.writeErr(view->redraw());
}

// Order matters: read files are saved first, because a failed save changes a result that is then
// printed and counted in the exit code.
int CliRunner::finish()
{
    QList<ControllerReport> reports;
    QList<ControllerJob *> used;
    for (ControllerJob *job : qAsConst(jobs)) {
        if (chosen && job != chosen)
            continue;
        // The list of reports stays empty here, which makes exitCode return ExitNoController, or
        // ExitFailed after an interruption.
        if (plan.target == Target::First && !chosen)
            continue; // nothing found: the ports are named below
        reports << job->result();
        used << job;
    }
    if (plan.command == Command::Read)
        keepReadFiles(reports, used);
    // The live lines go before the results take their place: none is left
    // above a result in a phase it has long left.
    resultsShown = true;
    // When stdout is redirected, the results do not appear below the live lines, so these are left
    // standing.
    if (view && console.stdoutIsTerminal())
        console.writeErr(view->erase());

    // The settings file itself on stdout: the report goes to stderr then.
    const bool fileOnStdout = plan.command == Command::Read && plan.output.isEmpty() && !plan.json;
    for (const ControllerReport &report : qAsConst(reports)) {
        if (plan.json) {
            console.writeOut(jsonLine(plan.command, report));
            continue;
        }
        const QByteArray text
            = (reportLines(plan.command, report).join(QLatin1Char('\n')) + QLatin1Char('\n'))
                  .toUtf8();
        if (fileOnStdout)
            console.writeErr(text);
        else
            console.writeOut(text);
    }

    const int code = exitCode(reports, interrupted);
    if (code == ExitNoController) {
        QStringList ports;
        for (const ControllerJob *job : qAsConst(jobs))
            ports << job->port();
        // Dividing by 1000.0 keeps fractions: 2500 ms is shown as 2.5, 10000 ms as 10.
        say(QStringLiteral("no controller found within %1 s%2")
                .arg(plan.timeoutMs / 1000.0)
                .arg(ports.isEmpty() ? QStringLiteral(" (no serial port to search)")
                                     : QStringLiteral(" on ") + ports.join(QStringLiteral(", "))));
    }
    return code;
}

} // namespace Cli
