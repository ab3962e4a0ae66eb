// A simulated lighting controller on a pseudo-terminal. It speaks the
// controller's side of the wire protocol ("V", "X", "A", "R", "G", "D",
// "UW", "L"), keeps a settings memory and an identification memory, records
// every byte it receives and sends with a timestamp, and injects faults on
// request. It runs on a thread of its own, so it answers whatever the
// application's threads are doing. POSIX only: a test tool, not part of the
// application.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

class ControllerSimulator
{
public:
    struct Event {
        qint64 ms; // since start()
        bool fromHost; // true: received from the application
        QByteArray bytes;
    };

    // `linkPath`: a stable path (a symbolic link to the current pseudo-terminal)
    // that survives unplug and replug; a temporary path when empty.
    explicit ControllerSimulator(const QString &linkPath = QString());
    ~ControllerSimulator();
    ControllerSimulator(const ControllerSimulator &) = delete;
    ControllerSimulator &operator=(const ControllerSimulator &) = delete;

    bool start();
    void stop();
    QString portPath() const; // give this to QUELLIN_PORTS
    QString devicePath() const; // the current /dev/pts/N; empty while unplugged or stopped
    QString lastError() const; // why start() or replug() failed

    // Memories (addresses 0..1023, zero-filled).
    void setSettingsMemory(int address, const QByteArray &bytes);
    QByteArray settingsMemory(int address, int count) const;
    void setIdMemory(int address, const QByteArray &bytes);
    QByteArray idMemory(int address, int count) const;
    bool loadMemoryFile(const QString &path, QString *error = nullptr);

    // Reply to "V"; "V1.1\n" by default.
    void setProbeReply(const QByteArray &reply);

    // Faults.
    // A silent controller records what it receives but neither carries out
    // nor answers anything, like a device that has hung.
    void setSilent(bool silent); // answers nothing at all
    void setReplyDelayMs(int ms); // before every reply
    void setStrayByteAfterEcho(bool on); // one extra byte after "A", "D", "UW" echoes
    void setWrongReadBackAt(
        int address); // read-back after "UW" at this address is off by one; -1 off
    // Silent once the command (its letters only: "UW", "A", "R") has come that
    // often: ("UW", 2) answers two stores and goes silent at the third. A new
    // call starts counting afresh; occurrences < 0 switches it off.
    void setSilentAfter(
        const QByteArray &command, int occurrences); // silent once the command has come that often
    // Replaces any reply: gets the whole command as received ("A0003", "UW", "R")
    // and the reply it would get, faults included; returns the bytes to send.
    // Called on the simulator's thread for every command that is answered, "L" too.
    void setReplyFilter(
        std::function<QByteArray(const QByteArray &command, const QByteArray &reply)> filter);
    void unplug(); // the port vanishes
    void replug(); // a new pseudo-terminal at the same path

    // Transcript.
    QList<Event> transcript() const;
    QByteArray received() const; // every byte from the application, concatenated
    QByteArray sent() const;
    void clearTranscript();
    // Waits (without an event loop) until received() contains `bytes`.
    // Once it returns true, every command in `bytes` has been carried out.
    bool waitForReceived(const QByteArray &bytes, int timeoutMs) const;
    // Called on the simulator's thread for every transcript event (for a live log).
    void setEventObserver(std::function<void(const Event &event)> observer);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
