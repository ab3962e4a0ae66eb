/*
 * Polls the simulator's received bytes from a timer and fires the action at the wanted count.
 */
#include "WhenReceived.h"

#include "ControllerSimulator.h"

WhenReceived::WhenReceived(const ControllerSimulator &sim, QByteArray command,
    std::function<void()> action, int count, int intervalMs)
{
    poll.setInterval(intervalMs);
    QObject::connect(&poll, &QTimer::timeout,
        [this, &sim, command = std::move(command), action = std::move(action), count] {
            if (sim.received().count(command) < count)
                return;
            // Stopped before the action, which may itself serve events, so that it cannot fire
            // twice.
            poll.stop();
            ran = true;
            action();
        });
}
