// Runs `quellin-cli station`: checks the profile and the report file before
// anything is sent, watches every port with a StationPort of its own (the
// ports named, else QUELLIN_PORTS or the system's, taken up as they appear),
// prints a line per unit and appends it to the report, and on Ctrl+C lets
// the units under way finish their setting, then ends with a summary.
#pragma once

#include "CliPlan.h"
#include "Clock.h"
#include "SettingsProfile.h"
#include "StationReport.h"

#include <QList>
#include <QObject>
#include <QSet>

class QEventLoop;

namespace Cli
{

class CliConsole;
class ProgressView;
class StationPort;

class StationRunner : public QObject
{
    Q_OBJECT
public:
    // Writes to `console` and takes its Ctrl+C.
    StationRunner(const Plan &plan, CliConsole &console, QObject *parent = nullptr);
    ~StationRunner() override;

    // Runs until interrupted; the exit code.
    int run();

private:
    void watchPorts();
    void onUnitDone(const UnitRecord &record);
    void onInterrupt(int count);
    void endWhenIdle();
    // A line on stdout, kept clear of the live progress lines.
    void printLine(const QString &text);
    // A message on stderr, likewise.
    void say(const QString &text);
    void progress(const QString &port, const QString &phase, int percent);

    const Plan plan;
    CliConsole &console;
    SettingsProfile profile;
    StationReport report;
    QSet<QString> configured;
    QList<StationPort *> ports;
    ProgressView *view = nullptr;
    bool liveView = false;
    bool sharedTerminal = false; // stdout and the live lines on one terminal
    ClockTimer portTimer;
    QEventLoop *loop = nullptr;
    bool interrupted = false;
    bool stopping = false;
    int succeeded = 0;
    int failed = 0;
    int returned = 0;
    bool reportFailed = false;
};

} // namespace Cli
