// What quellin-cli needs from the operating system beyond Qt: Ctrl+C and
// SIGTERM turned into a signal on the event loop, and whether standard
// error is a terminal (and how wide). The only platform code of the tool.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace Cli
{

// While one exists, SIGINT and SIGTERM (Ctrl+C, Ctrl+Break and closing the
// console on Windows) no longer end the process: each raises interrupted()
// on the thread that created the watcher. One at a time; the destructor
// puts the previous handling back.
class InterruptWatcher : public QObject
{
    Q_OBJECT
public:
    explicit InterruptWatcher(QObject *parent = nullptr);
    ~InterruptWatcher() override;
    bool isActive() const { return active; }

signals:
    void interrupted(int count); // 1 for the first signal, 2 for the second, ...

private:
    Q_INVOKABLE void deliver();
    bool active = false;
    int count = 0;
    QSocketNotifier *notifier = nullptr;
};

// Ends the program with `code` once all its work is done and its objects
// are gone. On Windows without the DLLs' detach: under Wine, now and then,
// a program that had printed its result hung in that last step and never
// ended. Elsewhere it only returns `code`.
int endProcess(int code);

namespace Terminal
{
// Whether standard error is a terminal that understands cursor moves.
bool stderrIsTerminal();
// Whether standard output is a terminal (the unit lines then share it).
bool stdoutIsTerminal();
// Its width in columns (80 when unknown).
int columns();
} // namespace Terminal

} // namespace Cli
