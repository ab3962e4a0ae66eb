// Runs an action at a moment inside an exchange: once the simulated
// controller has received a command (`count` times). On the real clock it is
// checked every few milliseconds from the event loop that the exchange keeps
// running; on the virtual clock on every turn of the test's wait, before time
// moves on. The action runs once, on the thread that started the watch.
#pragma once

#include <QByteArray>
#include <QTimer>
#include <functional>

class ControllerSimulator;
class InProcessController;

class WhenReceived
{
public:
    WhenReceived(const ControllerSimulator &sim, QByteArray command, std::function<void()> action,
        int count = 1, int intervalMs = 5);
    WhenReceived(const InProcessController &sim, QByteArray command, std::function<void()> action,
        int count = 1, int intervalMs = 5);
    ~WhenReceived();
    WhenReceived(const WhenReceived &) = delete;
    WhenReceived &operator=(const WhenReceived &) = delete;

    // Starts watching the transcript (clear it first when it may already
    // hold the command).
    void start();
    // Whether the action has run.
    bool done() const { return ran; }

private:
    WhenReceived(std::function<QByteArray()> received, QByteArray command,
        std::function<void()> action, int count, int intervalMs);
    void check();

    std::function<QByteArray()> received;
    QByteArray command;
    std::function<void()> action;
    int count;
    QTimer poll;
    int step = 0; // the wait step on the virtual clock
    bool ran = false;
};
