// Runs one quellin-cli command to its end: checks the files it names, starts
// a job per port, decides when the search is over (the first controller,
// every port answered, or the timeout), handles Ctrl+C, writes the read
// files, prints the reports and returns the exit code.
#pragma once

#include "CliPlan.h"
#include "CliReport.h"
#include "SettingsFile.h"
#include "SettingsProfile.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTimer>

namespace Cli
{

class ControllerJob;
class ProgressView;

class CliRunner : public QObject
{
    Q_OBJECT
public:
    explicit CliRunner(const Plan &plan, QObject *parent = nullptr);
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
    // Writes the settings read to -o; a failure turns that report into one.
    void keepReadFiles(QList<ControllerReport> &reports, const QList<ControllerJob *> &jobs);

    const Plan plan;
    SettingsFileData file; // write, diff: a settings file (profile.wholeFile)
    SettingsProfile profile;
    QList<ControllerJob *> jobs;
    ControllerJob *chosen = nullptr; // Target::First: the controller used
    ProgressView *view = nullptr;
    QTimer reviewTimer;
    QElapsedTimer clock;
    bool interrupted = false;
    bool timedOut = false;
    bool outputIsFolder = false;
};

} // namespace Cli
