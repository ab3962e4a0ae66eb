// What both simulated controllers (ControllerSimulator on a pseudo-terminal,
// InProcessController on the virtual clock) offer alike: their memories and
// the replies and faults that tests switch on, set on the controller's logic
// under the controller's lock.
#pragma once

#include "ControllerLogic.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <mutex>

class SimulatedControllerBase
{
public:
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
    // returns the bytes to send. Runs outside the lock for every command
    // carried out, on the thread that carries it out (the simulator's own;
    // in process, the one that wrote the command).
    void setReplyFilter(ControllerLogic::Filter filter);
    // Another unit on the same port, which stays present (a fixture where
    // only the unit is swapped): silent from now on for `silentMs`, then it
    // answers as a unit just powered up, with `idBytes` from identification
    // address 14 on (the serial number's characters) and, when not empty,
    // `settingsBytes` from settings address 0 on. The memories change when
    // the first byte after the silence arrives.
    void swapUnit(int silentMs, const QByteArray &idBytes, const QByteArray &settingsBytes = {});

protected:
    SimulatedControllerBase() = default;
    ~SimulatedControllerBase() = default;
    SimulatedControllerBase(const SimulatedControllerBase &) = delete;
    SimulatedControllerBase &operator=(const SimulatedControllerBase &) = delete;

    // The lock that guards the logic, and the logic.
    virtual std::mutex &logicMutex() const = 0;
    virtual ControllerLogic &logic() const = 0;
    // Now on the clock the transport passes to the logic.
    virtual qint64 logicNowMs() const = 0;
};
