/*
 * Polls a growing transcript and fires a callback once a command has appeared often enough. Both
 * public constructors wrap their simulator in a function returning the received bytes, holding it
 * by reference, so the simulator must outlive the watch. Starting picks the driver, a wait step or
 * a timer, and both lead to the same check.
 */
#include "WhenReceived.h"

#include "ControllerSimulator.h"
#include "InProcessController.h"
#include "VirtualTime.h"

WhenReceived::WhenReceived(const ControllerSimulator &sim, QByteArray command,
    std::function<void()> action, int count, int intervalMs)
    : WhenReceived(
        [&sim] { return sim.received(); }, std::move(command), std::move(action), count, intervalMs)
{
}

WhenReceived::WhenReceived(const InProcessController &sim, QByteArray command,
    std::function<void()> action, int count, int intervalMs)
    : WhenReceived(
        [&sim] { return sim.received(); }, std::move(command), std::move(action), count, intervalMs)
{
}

WhenReceived::WhenReceived(std::function<QByteArray()> received, QByteArray command,
    std::function<void()> action, int count, int intervalMs)
    : received(std::move(received))
    , command(std::move(command))
    , action(std::move(action))
    , count(count)
{
    poll.setInterval(intervalMs);
    QObject::connect(&poll, &QTimer::timeout, [this] { check(); });
}

// The registered step captures `this`, so it must be gone before the object is.
WhenReceived::~WhenReceived()
{
    if (step)
        TestSupport::removeWaitStep(step);
}

void WhenReceived::start()
{
    if (TestSupport::virtualClock()) {
        if (!step)
            step = TestSupport::addWaitStep([this] { check(); });
    } else {
        poll.start();
    }
}

void WhenReceived::check()
{
    if (ran || received().count(command) < count)
        return;
    // The timer and the flag are settled before the action, which may itself run events and so
    // come back here. A wait step stays registered afterwards, and the flag turns its later calls
    // into no-ops.
    poll.stop();
    ran = true;
    action();
}
