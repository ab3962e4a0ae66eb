/*
 * Runs one quellin-cli command for a test, either as a child process or on a thread inside the
 * test's process. The shared waitForOutput() and finish() are written only in terms of the virtual
 * calls, so both kinds wait, time out and report alike. The child's output is drained from its
 * pipes whenever it is asked for, while the thread writes into buffers that the test reads under a
 * mutex. A command starts in its object's constructor, and the destructor sees to it that it is
 * over before its members go.
 */
#include "RunningCli.h"

#include "WaitUntil.h"

#include <QThread>
#include <csignal>
#include <mutex>

#ifdef QUELLIN_CLI_IN_PROCESS
#include "CliCommand.h"
#include "CliConsole.h"
#include "Clock.h"
#endif

// Parses the whole output anew at each call. A line that is not a JSON object still adds an empty
// object, so the list's size is the number of non-blank lines.
QList<QJsonObject> CliRun::objects() const
{
    QList<QJsonObject> list;
    for (const QByteArray &line : out.split('\n'))
        if (!line.trimmed().isEmpty())
            list << QJsonDocument::fromJson(line).object();
    return list;
}

// The first object with this port wins; an empty object means that no line named it.
QJsonObject CliRun::objectFor(const QString &port) const
{
    for (const QJsonObject &o : objects())
        if (o.value(QStringLiteral("port")).toString() == port)
            return o;
    return {};
}

bool RunningCli::waitForOutput(const QByteArray &text, int timeoutMs)
{
    bool ended = false;
    const bool seen = TestSupport::waitUntil(
        [&] {
            // The end of the command also ends the wait, so one that failed early does not use up
            // the whole timeout.
            ended = !isRunning();
            return out().contains(text) || ended;
        },
        timeoutMs);
    // The wait succeeds for either reason, so the text is looked for once more: a command that
    // printed it and then ended still counts as success.
    if (seen && out().contains(text))
        return true;
    qWarning("waited for \"%s\"%s; stdout:\n%s\nstderr:\n%s", text.constData(),
        ended ? " (the command has ended)" : "", out().constData(), err().constData());
    return false;
}

CliRun RunningCli::finish(int timeoutMs)
{
    CliRun run;
    run.finished = waitForEnd(timeoutMs);
    if (!run.finished)
        kill();
    // Asked for only after a real end; a command that ran out of time reports -1 whatever it was
    // doing.
    run.exitCode = run.finished ? exitCode() : -1;
    run.out = out();
    run.err = err();
    run.terminal = terminal();
    return run;
}

namespace
{

class CliProcess : public RunningCli
{
public:
    CliProcess(const QString &path, const QStringList &arguments, const Environment &environment)
    {
        // Starts from the test's own environment, so that the child keeps everything but the two
        // variables replaced here.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUELLIN_PORTS"), environment.ports);
        env.insert(QStringLiteral("XDG_DATA_HOME"), environment.dataHome);
        process.setProcessEnvironment(env);
        process.start(path, arguments);
        // Remembered because a program that could not start is also NotRunning, which waitForEnd()
        // would otherwise take for a finished run.
        started = process.waitForStarted(30000);
    }
    ~CliProcess() override { kill(); }

    void interrupt() override { signal(SIGINT); }
    void terminate() override { signal(SIGTERM); }
    QByteArray out() override
    {
        take();
        return stdoutSoFar;
    }
    QByteArray err() override
    {
        take();
        return stderrSoFar;
    }
    bool isRunning() override { return process.state() == QProcess::Running; }

protected:
    bool waitForEnd(int timeoutMs) override
    {
        // A program that never started has not ended as a run.
        if (!started)
            return false;
        // With the test's event loop running: its timers fire meanwhile.
        const bool ended = TestSupport::waitUntil(
            [this] { return process.state() == QProcess::NotRunning; }, timeoutMs);
        // Fetches what the program printed just before it ended.
        take();
        return ended;
    }
    void kill() override
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.kill();
        // Waits for the killed process to be gone, so that the QProcess is not destroyed while it
        // still runs.
        process.waitForFinished(5000);
    }
    int exitCode() override
    {
        // A program ended by a signal has no exit code of its own and gives -1.
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

private:
    void signal(int number)
    {
        // Only while it runs: processId() is 0 afterwards, and kill() with 0 would signal the
        // test's own process group.
        if (process.state() == QProcess::Running)
            ::kill(pid_t(process.processId()), number);
    }
    // Reading empties QProcess's buffers, so the pieces are added up here; out() and err() can
    // then return everything since the start each time.
    void take()
    {
        stdoutSoFar += process.readAllStandardOutput();
        stderrSoFar += process.readAllStandardError();
    }

    QProcess process;
    bool started = false;
    QByteArray stdoutSoFar;
    QByteArray stderrSoFar;
};

#ifdef QUELLIN_CLI_IN_PROCESS

// The command's console: buffers the test reads while the command writes,
// neither a terminal unless asked (then one terminal for both); Ctrl+C
// comes from the test.
class BufferConsole : public Cli::CliConsole
{
public:
    explicit BufferConsole(int terminalColumns)
        : terminalColumns(terminalColumns)
    {
    }
    void writeOut(const QByteArray &bytes) override
    {
        // The command's thread writes while the test's thread reads. Both buffers change under one
        // lock, which keeps the screen's bytes in the order of the writes to the two streams.
        const std::lock_guard<std::mutex> lock(m);
        outBytes += bytes;
        screenBytes += bytes;
    }
    void writeErr(const QByteArray &bytes) override
    {
        const std::lock_guard<std::mutex> lock(m);
        errBytes += bytes;
        screenBytes += bytes;
    }
    bool stderrIsTerminal() const override { return terminalColumns > 0; }
    bool stdoutIsTerminal() const override { return terminalColumns > 0; }
    int columns() const override { return terminalColumns > 0 ? terminalColumns : 80; }
    void watchInterrupts(bool) override { }
    // No process of its own to end: the command goes on, as after a second.
    void endAtOnce(int) override { }

    // From any thread: delivered on the console's, as a signal would be.
    void interruptFromOutside()
    {
        // Queued, so the count is raised and the signal emitted on the thread the console lives
        // in, once its event loop runs. The first interrupt carries 1, the second 2.
        QMetaObject::invokeMethod(
            this, [this] { emit interrupted(++interrupts); }, Qt::QueuedConnection);
    }
    QByteArray out() const
    {
        const std::lock_guard<std::mutex> lock(m);
        return outBytes;
    }
    QByteArray err() const
    {
        const std::lock_guard<std::mutex> lock(m);
        return errBytes;
    }
    QByteArray screen() const
    {
        const std::lock_guard<std::mutex> lock(m);
        return terminalColumns > 0 ? screenBytes : QByteArray();
    }

private:
    const int terminalColumns;
    mutable std::mutex m;
    QByteArray outBytes;
    QByteArray errBytes;
    QByteArray screenBytes;
    int interrupts = 0; // on the console's thread
};

// The command is the thread's whole body. Its exit code is stored before the thread finishes, so
// it may be read once isFinished() is true; until then it is -1.
class CliThread : public QThread
{
public:
    CliThread(const QStringList &arguments, BufferConsole &console)
        : arguments(arguments)
        , console(console)
    {
        setObjectName(QStringLiteral("quellin-cli"));
    }
    const QStringList arguments;
    int code = -1;

protected:
    void run() override { code = Cli::runCommand(arguments, console); }

private:
    BufferConsole &console;
};

class CliInProcess : public RunningCli
{
public:
    CliInProcess(const QStringList &arguments, const Environment &environment)
        : console(environment.terminalColumns)
        , thread(arguments, console)
    {
        // Set before the thread starts, since the command finds its ports and data folder through
        // them.
        qputenv("QUELLIN_PORTS", environment.ports.toLocal8Bit());
        qputenv("XDG_DATA_HOME", environment.dataHome.toLocal8Bit());
        // A thread takes a dispatcher only before it starts; without one from the clock, Qt
        // creates its usual one.
        if (QAbstractEventDispatcher *dispatcher = Clock::instance().createEventDispatcher())
            thread.setEventDispatcher(dispatcher);
        // Must come before the start, while the console still belongs to the calling thread. From
        // then on interrupts are delivered on the command's thread.
        console.moveToThread(&thread);
        Clock::instance().startThread(&thread);
    }
    ~CliInProcess() override
    {
        // A command that did not end is told to, as by Ctrl+C twice; one
        // that does not end then has hung, and the test program with it.
        for (int i = 0; i < 2 && !thread.isFinished(); ++i) {
            // Skipped after a finish() that saw the end; otherwise each of the two interrupts gets
            // up to 60000 ms to take effect.
            interrupt();
            waitForEnd(60000);
        }
        if (!thread.isFinished())
            qFatal("quellin-cli %s did not end when interrupted",
                qPrintable(thread.arguments.join(QLatin1Char(' '))));
        Clock::instance().blockedWhile([this] { thread.wait(); });
    }

    void interrupt() override { console.interruptFromOutside(); }
    void terminate() override { console.interruptFromOutside(); }
    QByteArray out() override { return console.out(); }
    QByteArray err() override { return console.err(); }
    QByteArray terminal() override { return console.screen(); }
    bool isRunning() override { return !thread.isFinished(); }

protected:
    bool waitForEnd(int timeoutMs) override
    {
        return TestSupport::waitUntil([this] { return thread.isFinished(); }, timeoutMs);
    }
    // A thread cannot be killed cleanly from outside, so after a timeout finish() returns the
    // output so far and the destructor does the interrupting.
    void kill() override { }
    int exitCode() override { return thread.code; }

private:
    // Declared before the thread, which holds a reference to it: built first and destroyed last.
    BufferConsole console;
    CliThread thread;
};

#endif

} // namespace

std::unique_ptr<RunningCli> startCliProcess(
    const QString &path, const QStringList &arguments, const RunningCli::Environment &environment)
{
    return std::make_unique<CliProcess>(path, arguments, environment);
}

#ifdef QUELLIN_CLI_IN_PROCESS
std::unique_ptr<RunningCli> startCliInProcess(
    const QStringList &arguments, const RunningCli::Environment &environment)
{
    return std::make_unique<CliInProcess>(arguments, environment);
}
#endif
