// Tells the search thread that a serial port may have appeared or gone, so
// that it searches at once instead of after its sleep. One small interface:
// folders of device files are watched here (Linux: /dev and the folders of
// the QUELLIN_PORTS paths); Windows device notifications may follow.
#pragma once

#include <QStringList>
#include <functional>
#include <memory>

class PortWatcher
{
public:
    virtual ~PortWatcher() = default;

    // Watches where the ports `names` come and go (an empty list: the
    // system's ports). Returns once the watch stands: a port that appears
    // afterwards is told. Call it from the search thread only.
    virtual void watch(const QStringList &names) = 0;
    // Whether a port that appears is told at all. When not, the search looks
    // every time it would have (a pass every 400 ms).
    virtual bool isWatching() const = 0;

    // The watcher for this platform; `changed` is called on a thread of the
    // watcher's own whenever ports may have changed.
    static std::unique_ptr<PortWatcher> create(std::function<void()> changed);
};
