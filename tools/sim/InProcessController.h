// The simulated controller in the test's own process, on the virtual clock:
// the same logic, faults and transcript as ControllerSimulator, reached
// through a kind of link port of its own (LinkPorts) instead of a
// pseudo-terminal. A reply leaves when the clock reaches the moment it is
// due, and the transcript's times are the clock's. Portable: no system
// call, only Qt and the standard library.
#pragma once

#include "SimulatedControllerBase.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

class VirtualClock;

class InProcessController final : public SimulatedControllerBase
{
public:
    using Event = TranscriptEvent;

    // Runs on `clock`, which must be the clock in force.
    explicit InProcessController(VirtualClock &clock);
    ~InProcessController();
    InProcessController(const InProcessController &) = delete;
    InProcessController &operator=(const InProcessController &) = delete;

    // Plugs the controller in under portPath(), a name of its own kind that
    // the search meets as a port that is absent until then, and again once
    // unplugged or stopped; plugged in again, it is another plugging-in of
    // that port (PortAccess::Identity).
    bool start();
    void stop();
    QString portPath() const;
    // The port's name while plugged in; empty while unplugged or stopped.
    QString devicePath() const;
    // Whether a port of the application holds it open.
    bool portOpenByHost() const;
    QString lastError() const { return QString(); }

    // Memories, replies and faults: as SimulatedControllerBase's.

    // The port vanishes: an open port fails its next wait, read or write;
    // one that waits in its event loop is told at once.
    void unplug();
    // Plugged in again: memories kept, pointer and data register afresh.
    void replug();

    QList<Event> transcript() const;
    QByteArray received() const;
    QByteArray sent() const;
    void clearTranscript();
    // Called for every transcript event, outside the controller's lock, on
    // the thread that sent or read the bytes.
    void setEventObserver(std::function<void(const Event &event)> observer);
    // Lets the clock run (runUntil) until received() contains `bytes`.
    bool waitForReceived(const QByteArray &bytes, int timeoutMs) const;

    struct Shared; // with the ports

private:
    std::mutex &logicMutex() const override;
    ControllerLogic &logic() const override;
    qint64 logicNowMs() const override;

    VirtualClock &clock;
    std::shared_ptr<Shared> d;
};
