#include "VirtualTime.h"

#include "VirtualClock.h"

#include <QMap>

namespace
{

VirtualClock *installed = nullptr;

// Ordered: the steps run in the order they were added.
QMap<int, std::function<void()>> &steps()
{
    static QMap<int, std::function<void()>> registered;
    return registered;
}

} // namespace

namespace TestSupport
{

VirtualClock &useVirtualClock()
{
    if (!installed) {
        // Lives as long as the program: threads may ask it to the end.
        static VirtualClock clock;
        installed = &clock;
        Clock::setInstance(installed);
    }
    return *installed;
}

VirtualClock *virtualClock()
{
    return installed;
}

int addWaitStep(std::function<void()> step)
{
    static int last = 0;
    steps().insert(++last, std::move(step));
    return last;
}

void removeWaitStep(int id)
{
    steps().remove(id);
}

void runWaitSteps()
{
    // A step that waits itself does not run again inside its own wait.
    static bool running = false;
    if (running)
        return;
    running = true;
    // A step may remove itself (or another).
    const QList<int> ids = steps().keys();
    for (int id : ids)
        if (const auto step = steps().value(id))
            step();
    running = false;
}

} // namespace TestSupport
