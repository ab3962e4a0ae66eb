// Watches the folders where serial device files appear, with a
// QFileSystemWatcher on a thread of its own (so that it hears of a new port
// while the search thread is busy or asleep). A folder that does not exist
// yet is watched through its nearest existing parent.
#pragma once

#include "PortWatcher.h"

#include <atomic>
#include <memory>

class FolderPortWatcher : public PortWatcher
{
public:
    explicit FolderPortWatcher(std::function<void()> changed);
    ~FolderPortWatcher() override;

    void watch(const QStringList &names) override;
    bool isWatching() const override { return watching; }

    // The folders that tell when the ports `names` appear (empty: the system's).
    static QStringList FoldersFor(const QStringList &names);

private:
    class Thread;
    std::atomic<bool> watching { false };
    std::unique_ptr<Thread> thread;
};
