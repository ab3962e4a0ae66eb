// What quellin-cli says about each controller: the result, the lines on
// standard output, the JSON object for scripts, and the exit code over all
// controllers. Pure formatting: the runner fills the reports.
#pragma once

#include "CliPlan.h"
#include "SettingsFile.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace Cli
{

enum class Result {
    Ok, // done (diff: equal to the file)
    Differs, // diff: the controller differs from the file
    Failed, // the command failed on this controller
    Refused, // the controller's settings layout is not supported
    Cancelled, // ended by Ctrl+C
    NoController, // a port without a controller (list, --all): it never answered
    Skipped, // a port that holds or may hold a controller was given up: in use,
             // not allowed, or it answered but not as this model
    // write: no backup or pending record can be kept, nothing was sent
    // (--no-backup writes without them).
    NoBackup,
};

// A setting that differs, in the settings file's terms and in the window's
// words (in the language in use).
struct SettingChange {
    QString key;
    QString left, right; // as a settings file writes them; empty: not there
    QString caption; // as the window names the setting
    QString leftWords, rightWords; // as the window shows the values; empty: not there
};

// `differences` between `left` and `right` with their words; the
// activation's words as the list shows it beside each side's options.
QList<SettingChange> describe(const QList<SettingsFile::Difference> &differences,
    const SettingsImage &left, const SettingsImage &right);
// "Caption: left words -> right words", "(none)" for a side without it.
QString changeLine(const SettingChange &change);

struct ControllerReport {
    QString port;
    QString versionReply;
    QString serial;
    int layout = 0;
    Result result = Result::NoController;
    QString message; // one line, English
    // Set where the command compares: left is the controller, right the file.
    bool compared = false;
    QList<SettingChange> differences;
    QByteArray settings; // read: the settings file's content
    QString file; // read -o: the file written
    // A write that succeeded: the settings it changed, left the controller's
    // value before, right the file's.
    QList<SettingChange> changes;
    // Set once a write began: the settings stored and verified, and those not.
    bool wrote = false;
    QStringList stored;
    QStringList notStored;
};

QString resultName(Result result); // "ok", "differs", "failed", ...

// The setting keys stored at these block offsets, in their order, each once
// (offset 7 holds two settings).
QStringList settingNames(const QList<int> &offsets);

// `text` with every control character (C0, DEL, C1) written as an escape
// ("\r", "\n", "\t", "\x1b"): text from the wire (a probe reply, a serial
// number) cannot move the cursor, clear a line or set colours.
QString printable(const QString &text);

// The lines for standard output (without line ends), printable.
QStringList reportLines(Command command, const ControllerReport &report);
// The settings as --json prints them: the stored codes as a settings file
// writes them ("setting", "controller", "file") and the window's words
// ("caption", "controller_text", "file_text").
QJsonArray changesJson(const QList<SettingChange> &changes);
// The object printed with --json.
QJsonObject toJson(Command command, const ControllerReport &report);
// toJson as one compact line with its line end; control characters in its
// strings are escaped as JSON escapes.
QByteArray jsonLine(Command command, const ControllerReport &report);
// JSON text (a report line, a settings file) safe to print on a terminal:
// DEL and the C1 controls escaped as the writer escapes C0.
QByteArray terminalSafeJson(const QByteArray &json);

// The notes on a controller's pending records, each to follow a result's
// message after "; ". A save that did not finish before this write, begun
// at `saved`, of which the settings `keys` are still not stored: its record
// is kept for them.
QString unfinishedKeptNote(const QStringList &keys, const QDateTime &saved);
// A save to this controller was cut off and nothing this command did
// finished it: its pending record stays.
QString unfinishedSaveNote();
// A pending record that cannot be used: set aside (`setAsidePath`), left
// alone as a newer version's (`newer`), or left where it is, as neither
// could be done.
QString recordTroubleNote(
    const QString &path, const QString &reason, bool newer, const QString &setAsidePath);

// 0: every controller succeeded (diff: equal); 1: a controller failed or
// differs, or the run was interrupted; 2: a write was refused because no
// backup can be kept; 3: no controller found. Ports without a controller
// count for nothing when a controller was found.
int exitCode(const QList<ControllerReport> &reports, bool interrupted);

constexpr int ExitOk = 0;
constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;
constexpr int ExitNoController = 3;

} // namespace Cli
