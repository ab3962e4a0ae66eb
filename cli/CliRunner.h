// Runs one quellin-cli command to its end: checks the files it names, starts
// a job per port, decides when the search is over (the first controller,
// every port answered, or the timeout), handles Ctrl+C, writes the read
// files, prints the reports and returns the exit code.
#pragma once

#include "CliPlan.h"
#include "CliReport.h"
#include "Clock.h"
#include "SettingsFile.h"
#include "SettingsProfile.h"

#include <QList>
#include <QObject>

namespace Cli
{

class CliConsole;
class ControllerJob;
class ProgressView;

class CliRunner : public QObject
{
    Q_OBJECT
public:
    // Writes to `console` and takes its Ctrl+C.
    CliRunner(const Plan &plan, CliConsole &console, QObject *parent = nullptr);
    ~CliRunner() override;

    // Runs the event loop until the command is over; the exit code.
    int run();

private:
    // Checks before any port is touched; false: *message says why (exit 2).
    bool prepare(QString *message);
    void startJobs();
    void review(); // what the search and the jobs have come to
    void onInterrupt(int count);
    void onJobFound(ControllerJob *job);
    void progress(const QString &port, const QString &phase, int percent);
    bool allFinished() const;
    int finish();
    void say(const QString &text); // a message on stderr
    // Writes the settings read to -o; a failure turns that report into one.
    void keepReadFiles(QList<ControllerReport> &reports, const QList<ControllerJob *> &jobs);

    const Plan plan;
    CliConsole &console;
    SettingsProfile profile;
    QList<ControllerJob *> jobs;
    ControllerJob *chosen = nullptr; // Target::First: the controller used
    ProgressView *view = nullptr;
    ClockTimer reviewTimer;
    qint64 startedMs = 0; // on the clock in force
    bool interrupted = false;
    bool timedOut = false;
    bool outputIsFolder = false;
    bool resultsShown = false; // the live lines have made way for the results
};

} // namespace Cli
