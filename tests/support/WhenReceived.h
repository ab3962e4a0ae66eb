// Runs an action at a moment inside an exchange: once the simulated
// controller has received a command (`count` times), checked every few
// milliseconds from the event loop that the exchange keeps running. The
// action runs once, on the thread that started the watch.
#pragma once

#include <QByteArray>
#include <QTimer>
#include <functional>

class ControllerSimulator;

class WhenReceived
{
public:
    WhenReceived(const ControllerSimulator &sim, QByteArray command, std::function<void()> action,
        int count = 1, int intervalMs = 5);
    WhenReceived(const WhenReceived &) = delete;
    WhenReceived &operator=(const WhenReceived &) = delete;

    // Starts watching the transcript (clear it first when it may already
    // hold the command).
    void start() { poll.start(); }
    // Whether the action has run.
    bool done() const { return ran; }

private:
    QTimer poll;
    bool ran = false;
};
