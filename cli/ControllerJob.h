// One port's share of a quellin-cli command: a controller session on that
// port (on a thread of its own), the command's steps as the session reports
// its progress, and the report of what happened. A job that fails ends alone;
// the others go on.
#pragma once

#include "CliPlan.h"
#include "CliReport.h"
#include "ProbeTally.h"
#include "SessionClient.h"
#include "SettingsFile.h"
#include "SettingsProfile.h"

#include <QObject>

namespace Cli
{

class ControllerJob : public QObject
{
    Q_OBJECT
public:
    // `profile`: the validated file of write and diff, a settings file
    // (profile.wholeFile) or a profile of some settings.
    ControllerJob(const Plan &plan, const QString &port, const SettingsProfile &profile,
        QObject *parent = nullptr);
    ~ControllerJob() override;

    void start();
    // Ctrl+C: a write under way finishes the setting being written and sends
    // nothing more; everything else ends at the next command boundary.
    void interrupt();
    // The search gives this port up: it holds no controller when it never
    // answered, else it was skipped (see ProbeTally).
    void giveUp();
    // Not chosen (the first controller found elsewhere is used): stop
    // without a report.
    void dismiss();

    QString port() const { return report.port; }
    bool foundController() const { return foundFlag; }
    bool isSettled() const { return settled; } // the report is final
    bool isFinished() const { return settled && sessionStopped; } // and the session stopped
    const ProbeTally &tally() const { return probes; }
    const ControllerReport &result() const { return report; }
    // The settings file text of a read (to print), empty otherwise.
    QByteArray settingsText() const { return report.settings; }

signals:
    void progressed(const QString &port, const QString &phase, int percent);
    void controllerFound(); // the probe was answered
    void finished(); // settled and the session stopped

private:
    enum class Phase { Searching, Connecting, Reading, Writing, Verifying, Done };

    void onFound(const QString &versionReply);
    void onConnected(const ControllerInfo &info);
    void onSettingsRead(const SettingsImage &image);
    void onWritten(const WriteResult &result);
    void onLinkLost();
    void onRefused(int layoutVersion);
    void onStopped();

    void afterConnectionRead(const SettingsImage &image);
    void afterVerifyRead(const SettingsImage &image);
    void readDone(const SettingsImage &image);
    // The settings that differ between the controller and the file or profile.
    QList<SettingChange> differencesFrom(const SettingsImage &controller) const;
    void writeToController(const SettingsImage &controller);
    // The image written for the file on this controller; empty image and
    // *why when the file cannot go onto it.
    SettingsImage targetFor(const SettingsImage &controller, QString *why) const;

    void settle(Result result, const QString &message);
    void setPhase(Phase phase, const QString &text, int percent = -1);
    void stopSession();

    const Plan plan;
    const SettingsProfile profile;
    QStringList writtenKeys; // the settings requested for writing
    QList<SettingChange> plannedChanges; // what the write changes
    ControllerReport report;
    ProbeTally probes;
    SessionClient client;
    Phase phase = Phase::Searching;
    QString phaseText;
    SettingsImage written; // the image requested for writing
    bool unfinishedSave = false; // a save to this controller did not finish
    bool writeTold = false; // a write ran and told what became of that save
    QString recordNotes; // on its pending records, after every result
    bool foundFlag = false;
    bool settled = false;
    bool sessionStopped = false;
    bool interrupted = false;
    bool dismissed = false;
};

} // namespace Cli
