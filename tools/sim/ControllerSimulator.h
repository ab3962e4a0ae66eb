// A simulated lighting controller on a pseudo-terminal. It speaks the
// controller's side of the wire protocol ("V", "X", "A", "R", "G", "D",
// "UW", "L"), keeps a settings memory and an identification memory, records
// every byte it receives and sends with a timestamp, and injects faults on
// request. It runs on a thread of its own, so it answers whatever the
// application's threads are doing. POSIX only: a test tool, not part of the
// application.
#pragma once

#include "SimulatedControllerBase.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <functional>
#include <memory>

class ControllerSimulator final : public SimulatedControllerBase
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
    // Give this to QUELLIN_PORTS. A stable path is known from construction
    // on; a temporary one once start() made it.
    QString portPath() const;
    // The current /dev/pts/N; empty while unplugged or stopped.
    QString devicePath() const;
    // Whether the application holds the port open (for asserting that it
    // closed it). While nobody does, replies are lost as on a real port.
    bool portOpenByHost() const;
    // Why start() or replug() failed.
    QString lastError() const;

    // Memories, replies and faults: as SimulatedControllerBase's.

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
    std::mutex &logicMutex() const override;
    ControllerLogic &logic() const override;
    qint64 logicNowMs() const override;

    struct Impl;
    std::unique_ptr<Impl> d;
};
