// Where quellin-cli's output goes, what it knows of the terminal it writes
// to, and where its Ctrl+C comes from. The tool runs on the process's own
// streams and signals (SystemConsole); a test that runs a command inside its
// own process gives it buffers and interrupts it itself.
#pragma once

#include <QByteArray>
#include <QObject>
#include <memory>

namespace Cli
{

class InterruptWatcher;

class CliConsole : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Written at once (unbuffered): a progress line must show as it comes.
    virtual void writeOut(const QByteArray &bytes) = 0;
    virtual void writeErr(const QByteArray &bytes) = 0;

    // Whether standard error (standard output) is a terminal that
    // understands cursor moves, and how wide it is.
    virtual bool stderrIsTerminal() const = 0;
    virtual bool stdoutIsTerminal() const = 0;
    virtual int columns() const = 0;

    // While on, Ctrl+C and SIGTERM no longer end the process: each raises
    // interrupted() on the console's thread.
    virtual void watchInterrupts(bool on) = 0;
    // The third Ctrl+C: the process ends at once with `code`.
    virtual void endAtOnce(int code) = 0;

signals:
    void interrupted(int count); // 1 for the first, 2 for the second, ...
};

// The process's own: stdout, stderr, their terminal, its signals.
class SystemConsole : public CliConsole
{
    Q_OBJECT
public:
    explicit SystemConsole(QObject *parent = nullptr);
    ~SystemConsole() override;

    void writeOut(const QByteArray &bytes) override;
    void writeErr(const QByteArray &bytes) override;
    bool stderrIsTerminal() const override;
    bool stdoutIsTerminal() const override;
    int columns() const override;
    void watchInterrupts(bool on) override;
    [[noreturn]] void endAtOnce(int code) override;

private:
    std::unique_ptr<InterruptWatcher> watcher;
};

// Watches interrupts for as long as it lives.
class InterruptScope
{
public:
    explicit InterruptScope(CliConsole &console)
        : console(console)
    {
        console.watchInterrupts(true);
    }
    ~InterruptScope() { console.watchInterrupts(false); }
    InterruptScope(const InterruptScope &) = delete;
    InterruptScope &operator=(const InterruptScope &) = delete;

private:
    CliConsole &console;
};

} // namespace Cli
