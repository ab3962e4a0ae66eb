// Watches the folders where serial device files appear, with a
// QFileSystemWatcher on a thread of its own (so that it hears of a new port
// while the search thread is busy or asleep). A folder that does not exist
// yet is watched through its nearest existing parent.
#pragma once

#include "PortWatcher.h"

#include <QStringList>
#include <QThread>
#include <atomic>

class QFileSystemWatcher;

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
    void rewatch(); // on the watcher's thread

    const std::function<void()> changed;
    QThread thread;
    QObject *context = nullptr; // lives on `thread`
    QFileSystemWatcher *watcher = nullptr; // lives on `thread`
    QStringList names; // on the watcher's thread
    std::atomic<bool> watching { false };
};
