#include "FolderPortWatcher.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QMetaObject>

std::unique_ptr<PortWatcher> PortWatcher::create(std::function<void()> changed)
{
    return std::make_unique<FolderPortWatcher>(std::move(changed));
}

FolderPortWatcher::FolderPortWatcher(std::function<void()> changed)
    : changed(std::move(changed))
{
    thread.setObjectName(QStringLiteral("PortWatcher"));
    thread.start();
    context = new QObject;
    context->moveToThread(&thread);
    QMetaObject::invokeMethod(
        context,
        [this] {
            watcher = new QFileSystemWatcher(context);
            QObject::connect(watcher, &QFileSystemWatcher::directoryChanged, context, [this] {
                // A folder that was missing may exist now: watch it too.
                rewatch();
                this->changed();
            });
        },
        Qt::BlockingQueuedConnection);
}

FolderPortWatcher::~FolderPortWatcher()
{
    // Deleted on its own thread, as the thread ends.
    context->deleteLater();
    thread.quit();
    thread.wait();
}

QStringList FolderPortWatcher::FoldersFor(const QStringList &names)
{
    QStringList folders;
#ifdef Q_OS_UNIX
    if (names.isEmpty())
        folders << QStringLiteral("/dev");
#endif
    for (const QString &name : names) {
        if (!QDir::isAbsolutePath(name))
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

void FolderPortWatcher::watch(const QStringList &portNames)
{
    QMetaObject::invokeMethod(
        context,
        [this, portNames] {
            names = portNames;
            rewatch();
        },
        Qt::BlockingQueuedConnection);
}

void FolderPortWatcher::rewatch()
{
    const QStringList folders = FoldersFor(names);
    const QStringList current = watcher->directories();
    for (const QString &folder : current)
        if (!folders.contains(folder))
            watcher->removePath(folder);
    for (const QString &folder : folders)
        if (!current.contains(folder))
            watcher->addPath(folder);
    watching = !folders.isEmpty() && watcher->directories().size() == folders.size();
}
