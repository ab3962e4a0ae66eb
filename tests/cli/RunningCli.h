// quellin-cli as a test runs it: one command started, its output read while
// it runs, interrupted as Ctrl+C would, and waited for. Two kinds: the real
// executable as a process of its own (at wire speed, with real signals), and
// the same command run inside the test's process on a thread of its own
// (on the virtual clock when it is in force), with its output in buffers.
#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <memory>

struct CliRun {
    int exitCode = -1;
    bool finished = false;
    QByteArray out;
    QByteArray err;
    // In process on a terminal: both, in the order written.
    QByteArray terminal;

    // One object per line of standard output (--json).
    QList<QJsonObject> objects() const;
    QJsonObject objectFor(const QString &port) const;
};

class RunningCli
{
public:
    // Where the command finds its ports and keeps its backups and records.
    struct Environment {
        QString ports; // QUELLIN_PORTS
        QString dataHome; // XDG_DATA_HOME
        // In process: stdout and stderr are one terminal of these columns
        // (0: neither is a terminal).
        int terminalColumns = 0;
    };

    virtual ~RunningCli() = default;

    // Ctrl+C (SIGINT) and SIGTERM; in process both reach the command's
    // interrupt handling the same way.
    virtual void interrupt() = 0;
    virtual void terminate() = 0;
    // Waits until standard output holds `text`; false (and the output so far
    // on the test's stderr) when it does not within `timeoutMs` or the
    // command has ended.
    bool waitForOutput(const QByteArray &text, int timeoutMs = 90000);
    // Waits until the command has ended, at most `timeoutMs` (then it is
    // killed); what it printed and its exit code (-1: it did not end).
    CliRun finish(int timeoutMs = 240000);

    // The output so far.
    virtual QByteArray out() = 0;
    virtual QByteArray err() = 0;
    virtual QByteArray terminal() { return {}; }
    virtual bool isRunning() = 0;

protected:
    virtual bool waitForEnd(int timeoutMs) = 0;
    virtual void kill() = 0;
    virtual int exitCode() = 0;
};

// The executable at `path`, in a process of its own.
std::unique_ptr<RunningCli> startCliProcess(
    const QString &path, const QStringList &arguments, const RunningCli::Environment &environment);
// The command inside this process, on a thread started through the clock in
// force. Puts the environment into this process's (one command at a time).
std::unique_ptr<RunningCli> startCliInProcess(
    const QStringList &arguments, const RunningCli::Environment &environment);
