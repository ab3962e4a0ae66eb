/*
 * Lets an owner on one thread drive a SessionEngine that lives on another. The constructor moves
 * the engine over and relays its signals back; start() sets its thread going. Requests become
 * closures that post() queues to the engine, while state queries read SessionShared directly. A
 * stop runs through requestStop(), then the engine's finishStop() and end(), and the destructor
 * waits for that before it frees the engine.
 */
#include "ControllerSession.h"

#include "Clock.h"
#include "ControllerLink.h"
#include "SessionEngine.h"

#include <QAbstractEventDispatcher>
#include <QMetaObject>
#include <QMutexLocker>
#include <QThread>

namespace
{

// Queued signals copy their arguments through the meta-type system, so these types must be known
// before the first one crosses threads. The static's initialiser runs once, however many sessions
// are built.
void registerTypes()
{
    static const bool registered = [] {
        qRegisterMetaType<ControllerInfo>();
        qRegisterMetaType<WriteOutcome>();
        qRegisterMetaType<UnfinishedSave>();
        qRegisterMetaType<PendingRecordTrouble>();
        qRegisterMetaType<SettingsImage>();
        return true;
    }();
    Q_UNUSED(registered)
}

} // namespace

ControllerSession::ControllerSession(const Options &options, QObject *parent)
    : QObject(parent)
    , shared(std::make_shared<SessionShared>())
    , thread(new QThread(this))
    , engine(new SessionEngine(options, shared))
{
    registerTypes();
    thread->setObjectName(QStringLiteral("ControllerSession"));
    // A clock of its own may need to see when the thread waits for events.
    if (QAbstractEventDispatcher *dispatcher = Clock::instance().createEventDispatcher())
        thread->setEventDispatcher(dispatcher);
    engine->moveToThread(thread);
    // The signal is emitted on the new thread before its event loop runs, so begin() has built the
    // link and protocol before any step is taken up, even one posted before start().
    connect(thread, &QThread::started, engine, &SessionEngine::begin);
    // Right on the session's thread as it finishes, however it comes to end.
    connect(thread, &QThread::finished, engine, &SessionEngine::end, Qt::DirectConnection);
    // Every signal crosses to this object's thread in the order it was sent.
    connect(engine, &SessionEngine::statusText, this, &ControllerSession::statusText);
    connect(engine, &SessionEngine::logText, this, &ControllerSession::logText);
    connect(engine, &SessionEngine::found, this, &ControllerSession::found);
    connect(engine, &SessionEngine::connected, this, &ControllerSession::connected);
    connect(engine, &SessionEngine::exchangeStarted, this, &ControllerSession::exchangeStarted);
    connect(engine, &SessionEngine::exchangeFinished, this, &ControllerSession::exchangeFinished);
    connect(engine, &SessionEngine::progress, this, &ControllerSession::progress);
    connect(engine, &SessionEngine::unfinishedSave, this, &ControllerSession::unfinishedSave);
    connect(engine, &SessionEngine::pendingRecordTrouble, this,
        &ControllerSession::pendingRecordTrouble);
    connect(engine, &SessionEngine::settingsRead, this, &ControllerSession::settingsRead);
    connect(
        engine, &SessionEngine::settingsPartlyRead, this, &ControllerSession::settingsPartlyRead);
    connect(engine, &SessionEngine::writeFinished, this, &ControllerSession::writeFinished);
    connect(engine, &SessionEngine::linkLost, this, &ControllerSession::linkLost);
    connect(engine, &SessionEngine::refused, this, &ControllerSession::refused);
    connect(engine, &SessionEngine::searchState, this, &ControllerSession::searchState);
    connect(engine, &SessionEngine::errorOccurred, this, &ControllerSession::errorOccurred);
    connect(engine, &SessionEngine::stopped, this, &ControllerSession::stopped);
}

ControllerSession::~ControllerSession()
{
    if (started) {
        requestStop();
        // The session's thread never waits for this one: this wait ends.
        Clock::instance().blockedWhile([this] { thread->wait(); });
        // Pairs with end(), which the ended thread has run: this acquire
        // shows the thread checker that all it did happens before the
        // engine goes (it cannot see inside QThread::wait).
        [[maybe_unused]] const bool ended = shared->ended.load(std::memory_order_acquire);
    }
    // The engine has no parent, since moveToThread() refuses objects with one. Its thread has
    // ended or never ran, so no step can be inside it.
    delete engine;
}

void ControllerSession::start()
{
    if (started)
        return;
    started = true;
    Clock::instance().startThread(thread);
}

void ControllerSession::post(std::function<void(SessionEngine &)> step)
{
    // A stopped session's thread has ended: nothing would take the step up.
    if (shared->stopped)
        return;
    SessionEngine *target = engine;
    // Queued even when called on the engine's own thread, so a step never runs inside its caller.
    QMetaObject::invokeMethod(
        engine, [target, step = std::move(step)] { step(*target); }, Qt::QueuedConnection);
}

void ControllerSession::requestRead()
{
    post([](SessionEngine &e) { e.askRead(); });
}

void ControllerSession::requestWrite(const SettingsImage &image, WriteBackup backup)
{
    // nullopt stands for every field of the image's layout. The image is captured by value because
    // the step runs later.
    post([image, backup](SessionEngine &e) { e.askWrite({ image, backup, std::nullopt }); });
}

void ControllerSession::requestWriteFields(
    const SettingsImage &image, const QList<int> &offsets, WriteBackup backup)
{
    post([image, offsets, backup](SessionEngine &e) { e.askWrite({ image, backup, offsets }); });
}

void ControllerSession::requestDropUnfinished(const QString &serialNumber)
{
    post([serialNumber](SessionEngine &e) { e.dropUnfinished(serialNumber); });
}

void ControllerSession::requestStop()
{
    // Set before posting: a read under way checks this flag between fields, whereas the queued
    // step may have to wait until the read is over. The step is what stops an idle engine.
    shared->stopAsked = true;
    post([](SessionEngine &e) { e.stop(); });
}

void ControllerSession::requestCancel()
{
    // A write checks this flag before each field and ignores stopAsked, so requestStop() alone
    // would let it run to its end.
    shared->cancelAsked = true;
    requestStop();
}

bool ControllerSession::isExchangeRunning() const
{
    return shared->exchangeRunning;
}

bool ControllerSession::isKeepAliveRunning() const
{
    return shared->keepAliveRunning;
}

bool ControllerSession::isStopped() const
{
    return shared->stopped;
}

bool ControllerSession::isLinkActive() const
{
    // end() clears the pointer under this same lock before it deletes the link, so a link seen
    // here lives until the lock is released. It is null before begin() and after end().
    QMutexLocker lock(&shared->linkLock);
    return shared->link && shared->link->isActive();
}

QString ControllerSession::device() const
{
    QMutexLocker lock(&shared->linkLock);
    return shared->link ? shared->link->device() : QString();
}

QString ControllerSession::linkDropReason() const
{
    QMutexLocker lock(&shared->linkLock);
    return shared->link ? shared->link->dropReason() : QString();
}

bool ControllerSession::keepAliveActive() const
{
    QMutexLocker lock(&shared->linkLock);
    return shared->link && shared->link->keepAliveActive();
}

int ControllerSession::settingsLayout() const
{
    return shared->layout;
}

int ControllerSession::settingsBase() const
{
    // Releasing the link sets the layout to 0 but leaves the base, so a base counts only while
    // settingsLayout() is not 0.
    return shared->base;
}

void ControllerSession::setSettingsBlock(int base, int layout)
{
    // The engine narrows base to 16 bits and layout to 8: a layout of 256 would arrive as 0, not
    // identified.
    post([base, layout](SessionEngine &e) { e.setSettingsBlock(base, layout); });
}

void ControllerSession::setReplyPauseMs(int ms)
{
    post([ms](SessionEngine &e) { e.setReplyPauseMs(ms); });
}

void ControllerSession::setKeepAliveInterval(int ms)
{
    post([ms](SessionEngine &e) { e.setKeepAliveInterval(ms); });
}

void ControllerSession::takeUpFound(const QString &versionReply)
{
    // Takes the same path as the search's found signal; connectController() returns at once if the
    // link is not active.
    post([versionReply](SessionEngine &e) { e.controllerFound(versionReply); });
}
