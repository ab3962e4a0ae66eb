#include "FolderPortWatcher.h"

#include "LinkPorts.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QThread>
#include <condition_variable>
#include <mutex>

std::unique_ptr<PortWatcher> PortWatcher::create(std::function<void()> changed)
{
    return std::make_unique<FolderPortWatcher>(std::move(changed));
}

namespace
{

// Runs `handler` for every event posted to it, on its own thread.
class Waker : public QObject
{
public:
    explicit Waker(std::function<void()> handler)
        : handler(std::move(handler))
    {
    }
    bool event(QEvent *e) override
    {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        handler();
        return true;
    }

private:
    std::function<void()> handler;
};

} // namespace

// The watcher's thread: a QFileSystemWatcher and its event loop. Requests
// travel under a std::mutex (which ThreadSanitizer follows, unlike Qt's
// hand-overs); a posted event only wakes the loop to take them.
class FolderPortWatcher::Thread : public QThread
{
public:
    Thread(std::function<void()> changed, std::atomic<bool> &watching)
        : changed(std::move(changed))
        , watching(watching)
    {
        setObjectName(QStringLiteral("PortWatcher"));
        start();
        std::unique_lock<std::mutex> lock(m);
        // Without this wait a request could post to a null waker; the predicate also covers a
        // thread that set it before the wait began.
        ready.wait(lock, [this] { return waker != nullptr; });
    }

    ~Thread() override
    {
        quit();
        wait();
    }

    // Returns once the folders of `names` are watched.
    void request(const QStringList &names)
    {
        std::unique_lock<std::mutex> lock(m);
        pending = names;
        // One pass may serve several callers: if tickets 4 and 5 are both out when the handler
        // runs, it reads 5, and done = 5 releases both.
        const quint64 ticket = ++requested;
        QCoreApplication::postEvent(waker, new QEvent(QEvent::User));
        served.wait(lock, [&] { return done >= ticket; });
    }

protected:
    void run() override
    {
        QFileSystemWatcher watcher;
        QStringList names;
        // Built inside run(), so its events are handled on this thread; declared after watcher and
        // names, it is destroyed before them.
        Waker wake([&] {
            quint64 ticket;
            {
                std::lock_guard<std::mutex> lock(m);
                names = pending;
                ticket = requested;
            }
            // Runs without the mutex because it touches the file system; names is used by this
            // thread alone.
            rewatch(watcher, names);
            {
                std::lock_guard<std::mutex> lock(m);
                done = ticket;
            }
            served.notify_all();
        });
        QObject::connect(&watcher, &QFileSystemWatcher::directoryChanged, &wake, [&] {
            // A folder that was missing may exist now: watch it too.
            rewatch(watcher, names);
            changed();
        });
        {
            std::lock_guard<std::mutex> lock(m);
            waker = &wake;
        }
        ready.notify_all();
        exec();
    }

private:
    void rewatch(QFileSystemWatcher &watcher, const QStringList &names)
    {
        const QStringList folders = FoldersFor(names);
        const QStringList current = watcher.directories();
        for (const QString &folder : current)
            if (!folders.contains(folder))
                watcher.removePath(folder);
        for (const QString &folder : folders)
            if (!current.contains(folder))
                watcher.addPath(folder);
        // True only when every wanted folder was taken: if addPath fails for one of two, the sizes
        // are 1 and 2 and the result is false.
        watching = !folders.isEmpty() && watcher.directories().size() == folders.size();
    }

    const std::function<void()> changed;
    std::atomic<bool> &watching;
    std::mutex m;
    std::condition_variable ready;
    std::condition_variable served;
    QObject *waker = nullptr; // guarded by m; lives on this thread
    QStringList pending; // guarded by m
    quint64 requested = 0; // guarded by m
    quint64 done = 0; // guarded by m
};

// The thread keeps a reference to watching, which is declared before it and so outlives it.
FolderPortWatcher::FolderPortWatcher(std::function<void()> changed)
    : thread(std::make_unique<Thread>(std::move(changed), watching))
{
}

FolderPortWatcher::~FolderPortWatcher() = default;

QStringList FolderPortWatcher::FoldersFor(const QStringList &names)
{
    QStringList folders;
#ifdef Q_OS_UNIX
    if (names.isEmpty())
        folders << QStringLiteral("/dev");
#endif
    for (const QString &name : names) {
        // Network ports come and go with no file.
        if (!LinkPorts::isLocal(name) || !QDir::isAbsolutePath(name))
            continue;
        QString folder = QFileInfo(name).absolutePath();
        while (!QFileInfo(folder).isDir()) {
            const QString parent = QFileInfo(folder).absolutePath();
            if (parent == folder)
                break;
            folder = parent;
        }
        if (QFileInfo(folder).isDir() && !folders.contains(folder))
            folders << folder;
    }
    return folders;
}

void FolderPortWatcher::watch(const QStringList &names)
{
    thread->request(names);
}
