// A simulated lighting controller on a pseudo-terminal. It speaks the
// controller's side of the wire protocol ("V", "X", "A", "R", "G", "D",
// "UW", "L"), keeps a settings memory and an identification memory, records
// every byte it receives and sends with a timestamp, and injects faults on
// request. It runs on a thread of its own, so it answers whatever the
// application's threads are doing. POSIX only: a test tool, not part of the
// application.
#pragma once

#include "ControllerLogic.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <functional>
#include <memory>

class ControllerSimulator
{
public:
    using Event = TranscriptEvent;

    // `linkPath`: a stable path (a symbolic link to the current pseudo-terminal)
    // that survives unplug and replug; a temporary path when empty.
    explicit ControllerSimulator(const QString &linkPath = QString());
    ~ControllerSimulator();
    ControllerSimulator(const ControllerSimulator &) = delete;
    ControllerSimulator &operator=(const ControllerSimulator &) = delete;

    bool start();
    void stop();
    QString portPath() const; // give this to QUELLIN_PORTS
    // The current /dev/pts/N; empty while unplugged or stopped.
    QString devicePath() const;
    // Whether the application holds the port open (for asserting that it
    // closed it). While nobody does, replies are lost as on a real port.
    bool portOpenByHost() const;
    // Why start() or replug() failed.
    QString lastError() const;

    // Memories (addresses 0..1023, zero-filled).
    void setSettingsMemory(int address, const QByteArray &bytes);
    QByteArray settingsMemory(int address, int count) const;
    void setIdMemory(int address, const QByteArray &bytes);
    QByteArray idMemory(int address, int count) const;
    bool loadMemoryFile(const QString &path, QString *error = nullptr);

    // Reply to "V"; "V1.1\n" by default.
    void setProbeReply(const QByteArray &reply);
    // Reply to "V" in pieces, each sent its delay (ms) after the one before
    // (the first after "V"), as a USB serial adapter may deliver it. Empty:
    // the reply of setProbeReply in one piece.
    void setProbeReplyPieces(const QList<QPair<int, QByteArray>> &pieces);
    // Sends `bytes` `ms` after each opening of the port by the application
    // (for a byte that lands inside the probe's break); empty: nothing.
    void setBytesAfterOpen(int ms, const QByteArray &bytes);

    // Faults.
    // Silent: records what arrives but neither carries out nor answers
    // anything, like a controller that has hung.
    void setSilent(bool silent);
    // Every reply leaves this long after the bytes that asked for it arrived.
    void setReplyDelayMs(int ms);
    // One extra byte ('#') after the "A", "D" and "UW" echoes.
    void setStrayByteAfterEcho(bool on);
    // The "R" after a "UW" at this address answers the stored value + 1
    // (mod 256); the memory holds the right value. -1 switches it off.
    void setWrongReadBackAt(int address);
    // Silent once the command (its letters: "UW", "A", "R") has come that
    // often: ("UW", 2) answers two stores and hangs at the third. A new call
    // counts afresh; occurrences < 0 switches it off.
    void setSilentAfter(const QByteArray &command, int occurrences);
    // Rewrites replies: gets the whole command as received ("A0003", "UW",
    // "L") and the reply it would get, faults included (empty for "L");
    // returns the bytes to send. Runs on the simulator's thread for every
    // command carried out.
    void setReplyFilter(
        std::function<QByteArray(const QByteArray &command, const QByteArray &reply)> filter);
    // The port vanishes: the pseudo-terminal closes (an application holding
    // it open sees a hang-up) and the path is removed.
    void unplug();
    // A new pseudo-terminal at the same path; memories kept, pointer and data
    // register start afresh as after power-up.
    void replug();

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
