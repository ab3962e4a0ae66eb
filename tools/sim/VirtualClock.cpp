#include "VirtualClock.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimerEvent>
#include <algorithm>
#include <atomic>
#include <chrono>

namespace
{

// The event loop of a session thread on the virtual clock: posted events,
// the clock's timers and (for Qt's own use) real timers; no socket
// notifiers, since no real port is opened on the virtual clock. Its waits
// are the clock's, and a post wakes it through the clock, so the clock
// always knows whether the thread has anything to do.
class VirtualDispatcher : public QAbstractEventDispatcher
{
public:
    explicit VirtualDispatcher(VirtualClock &clock)
        : clock(clock)
    {
    }

    std::atomic<QThread *> owner { nullptr };

    bool processEvents(QEventLoop::ProcessEventsFlags flags) override
    {
        interrupted = false;
        emit awake();
        clock.fireDueTimers();
        // What a poster did before its wake-up happens before the events are
        // taken: Qt's own lock of the queue is out of the thread checker's
        // sight (Qt's dispatcher gives it an eventfd instead).
        {
            std::lock_guard<std::mutex> fence(postFence);
        }
        QCoreApplication::sendPostedEvents();
        const int untilReal = fireRealTimers();
        if ((flags & QEventLoop::WaitForMoreEvents) && !interrupted) {
            emit aboutToBlock();
            clock.idle(untilReal);
        }
        return true;
    }

    void registerSocketNotifier(QSocketNotifier *) override { }
    void unregisterSocketNotifier(QSocketNotifier *) override { }

    void registerTimer(int id, qint64 interval, Qt::TimerType type, QObject *object) override
    {
        realTimers.push_back({ id, interval, type, object, realNow() + interval });
    }
    bool unregisterTimer(int id) override
    {
        const auto before = realTimers.size();
        realTimers.erase(std::remove_if(realTimers.begin(), realTimers.end(),
                             [id](const RealTimer &t) { return t.id == id; }),
            realTimers.end());
        return realTimers.size() != before;
    }
    bool unregisterTimers(QObject *object) override
    {
        const auto before = realTimers.size();
        realTimers.erase(std::remove_if(realTimers.begin(), realTimers.end(),
                             [object](const RealTimer &t) { return t.object == object; }),
            realTimers.end());
        return realTimers.size() != before;
    }
    QList<TimerInfo> registeredTimers(QObject *object) const override
    {
        QList<TimerInfo> list;
        for (const RealTimer &t : realTimers)
            if (t.object == object)
                list.append(TimerInfo(t.id, int(t.interval), t.type));
        return list;
    }
    int remainingTime(int id) override
    {
        for (const RealTimer &t : realTimers)
            if (t.id == id)
                return int(std::max<qint64>(0, t.due - realNow()));
        return -1;
    }

    void wakeUp() override
    {
        {
            std::lock_guard<std::mutex> fence(postFence);
        }
        clock.wake(owner.load());
    }
    void closingDown() override { clock.leave(); }
    void interrupt() override
    {
        interrupted = true;
        wakeUp();
    }

private:
    struct RealTimer {
        int id;
        qint64 interval;
        Qt::TimerType type;
        QObject *object;
        qint64 due;
    };

    static qint64 realNow()
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }

    // Fires the real timers that are due; returns the milliseconds until the
    // next one (-1: none).
    int fireRealTimers()
    {
        for (size_t i = 0; i < realTimers.size(); ++i) {
            if (realTimers[i].due > realNow())
                continue;
            realTimers[i].due = realNow() + realTimers[i].interval;
            QTimerEvent event(realTimers[i].id);
            QCoreApplication::sendEvent(realTimers[i].object, &event);
        }
        qint64 next = -1;
        for (const RealTimer &t : realTimers)
            next = next < 0 ? t.due : std::min(next, t.due);
        return next < 0 ? -1 : int(std::max<qint64>(1, next - realNow()));
    }

    VirtualClock &clock;
    std::mutex postFence;
    std::atomic<bool> interrupted { false };
    std::vector<RealTimer> realTimers;
};

} // namespace

VirtualClock::VirtualClock()
{
    Lock lock(m);
    self(lock);
}

VirtualClock::~VirtualClock() = default;

qint64 VirtualClock::now() const
{
    std::lock_guard<std::mutex> lock(m);
    return time;
}

VirtualClock::Participant &VirtualClock::self(Lock &, bool *made)
{
    auto &slot = participants[QThread::currentThread()];
    if (made)
        *made = !slot;
    if (!slot)
        slot = std::make_unique<Participant>();
    return *slot;
}

VirtualClock::Participant *VirtualClock::find(QThread *thread)
{
    const auto it = participants.find(thread);
    return it == participants.end() ? nullptr : it->second.get();
}

void VirtualClock::changed()
{
    ++generation;
    stateChanged.notify_all();
}

bool VirtualClock::dueTimer(QThread *thread) const
{
    return std::any_of(timers.begin(), timers.end(),
        [&](const Timer &t) { return t.thread == thread && t.deadline <= time; });
}

bool VirtualClock::quiescent(QThread *thread, const Participant &p) const
{
    // A post matters only to a thread in its event loop: one in a blocking
    // wait takes it up afterwards, as it would on the real clock.
    switch (p.state) {
    case State::Waiting:
        return !p.woken && (p.deadline < 0 || p.deadline > time);
    case State::Idle:
        return !p.posted && !dueTimer(thread);
    case State::Blocked:
        return true;
    case State::Running:
    case State::Driving:
        return false;
    }
    return false;
}

bool VirtualClock::othersQuiescent(QThread *except) const
{
    for (const auto &[thread, p] : participants)
        if (thread != except && !quiescent(thread, *p))
            return false;
    return true;
}

qint64 VirtualClock::nextDeadline(QThread *driver) const
{
    qint64 next = -1;
    auto consider = [&next](qint64 t) { next = next < 0 ? t : std::min(next, t); };
    for (const auto &[thread, p] : participants)
        if (p->state == State::Waiting && p->deadline >= 0)
            consider(p->deadline);
    // Timers fire in an event loop: of a thread that waits in one, or of the
    // driver, which runs its own.
    for (const Timer &t : timers) {
        const auto it = participants.find(t.thread);
        if (t.thread == driver || (it != participants.end() && it->second->state == State::Idle))
            consider(t.deadline);
    }
    return next;
}

void VirtualClock::advanceTo(qint64 t)
{
    time = std::max(time, t);
    for (const auto &[thread, p] : participants)
        if ((p->state == State::Waiting && p->deadline >= 0 && p->deadline <= time)
            || (p->state == State::Idle && dueTimer(thread)))
            p->cv.notify_all();
    changed();
}

void VirtualClock::advanceIfAllWait()
{
    if (!othersQuiescent(nullptr))
        return;
    const qint64 next = nextDeadline(nullptr);
    if (next >= 0)
        advanceTo(next);
}

void VirtualClock::park(
    Lock &lock, Participant &p, State state, const std::function<bool()> &ready, int realMs)
{
    p.state = state;
    changed();
    advanceIfAllWait();
    if (realMs < 0)
        p.cv.wait(lock, ready);
    else
        p.cv.wait_for(lock, std::chrono::milliseconds(realMs), ready);
    p.state = State::Running;
    changed();
}

void VirtualClock::sleep(int ms)
{
    Lock lock(m);
    bool made = false;
    Participant &p = self(lock, &made);
    p.deadline = time + std::max(0, ms);
    p.condition = nullptr;
    const qint64 until = p.deadline;
    p.woken = false;
    park(lock, p, State::Waiting, [&] { return time >= until; });
    p.deadline = -1;
    if (made)
        participants.erase(QThread::currentThread());
}

bool VirtualClock::waitUntil(ClockCondition &condition, std::unique_lock<std::mutex> &outer,
    qint64 deadline, const std::function<bool()> &done)
{
    for (;;) {
        if (done())
            return true;
        // The outer lock first, then the clock's: a notifier changes the
        // state under the outer lock and only then tells the clock, so a
        // waiter registered here before it lets the outer lock go is told.
        Lock lock(m);
        if (deadline >= 0 && time >= deadline)
            return false;
        bool made = false;
        Participant &p = self(lock, &made);
        p.deadline = deadline;
        p.condition = &condition;
        p.woken = false;
        outer.unlock();
        park(lock, p, State::Waiting,
            [&] { return p.woken || (deadline >= 0 && time >= deadline); });
        p.deadline = -1;
        p.condition = nullptr;
        if (made)
            participants.erase(QThread::currentThread());
        lock.unlock();
        outer.lock();
    }
}

void VirtualClock::notifyAll(ClockCondition &condition)
{
    std::lock_guard<std::mutex> lock(m);
    for (const auto &[thread, p] : participants)
        if (p->state == State::Waiting && p->condition == &condition) {
            p->woken = true;
            p->cv.notify_all();
        }
    changed();
}

void VirtualClock::startThread(QThread *thread)
{
    {
        std::lock_guard<std::mutex> lock(m);
        // Taking part from now on: time cannot run ahead before it starts.
        auto &slot = participants[thread];
        if (!slot)
            slot = std::make_unique<Participant>();
        changed();
    }
    if (auto *dispatcher = dynamic_cast<VirtualDispatcher *>(thread->eventDispatcher()))
        dispatcher->owner = thread;
    thread->start();
}

void VirtualClock::enter()
{
    Lock lock(m);
    self(lock);
    changed();
}

void VirtualClock::leave()
{
    Lock lock(m);
    participants.erase(QThread::currentThread());
    changed();
    advanceIfAllWait();
}

void VirtualClock::blockedWhile(const std::function<void()> &blocking)
{
    {
        Lock lock(m);
        self(lock).state = State::Blocked;
        changed();
        advanceIfAllWait();
    }
    blocking();
    Lock lock(m);
    self(lock).state = State::Running;
    changed();
}

QAbstractEventDispatcher *VirtualClock::createEventDispatcher()
{
    return new VirtualDispatcher(*this);
}

void VirtualClock::scheduleTimer(ClockTimer *timer, qint64 deadline)
{
    std::lock_guard<std::mutex> lock(m);
    timers.erase(std::remove_if(timers.begin(), timers.end(),
                     [timer](const Timer &t) { return t.timer == timer; }),
        timers.end());
    timers.push_back({ timer, timer->thread(), deadline });
    changed();
}

void VirtualClock::cancelTimer(ClockTimer *timer)
{
    std::lock_guard<std::mutex> lock(m);
    timers.erase(std::remove_if(timers.begin(), timers.end(),
                     [timer](const Timer &t) { return t.timer == timer; }),
        timers.end());
    changed();
}

void VirtualClock::fireDueTimers()
{
    // Each timer once a turn, as a QTimer: a tick longer than its interval
    // does not keep the loop from its posted events.
    QThread *const thread = QThread::currentThread();
    std::vector<QPointer<ClockTimer>> due;
    {
        std::lock_guard<std::mutex> lock(m);
        std::vector<Timer> ready;
        for (const Timer &t : timers)
            if (t.thread == thread && t.deadline <= time)
                ready.push_back(t);
        if (ready.empty())
            return;
        std::stable_sort(ready.begin(), ready.end(),
            [](const Timer &a, const Timer &b) { return a.deadline < b.deadline; });
        for (const Timer &t : ready)
            due.emplace_back(t.timer);
        timers.erase(std::remove_if(timers.begin(), timers.end(),
                         [&](const Timer &t) { return t.thread == thread && t.deadline <= time; }),
            timers.end());
        changed();
    }
    for (const QPointer<ClockTimer> &timer : due)
        if (timer)
            timer->fire();
}

void VirtualClock::idle(int realMs)
{
    Lock lock(m);
    Participant &p = self(lock);
    QThread *const thread = QThread::currentThread();
    if (!p.posted && !dueTimer(thread))
        park(
            lock, p, State::Idle, [&] { return p.posted || dueTimer(thread); }, realMs);
    // The loop takes up every event posted until now.
    p.posted = false;
}

void VirtualClock::wake(QThread *thread)
{
    std::lock_guard<std::mutex> lock(m);
    if (Participant *p = thread ? find(thread) : nullptr) {
        p->posted = true;
        p->cv.notify_all();
    }
    changed();
}

bool VirtualClock::runUntil(
    const std::function<bool()> &done, int timeoutMs, const std::function<void()> &step)
{
    using namespace std::chrono;
    const auto realLimit = steady_clock::now() + milliseconds(timeoutMs);
    qint64 limit = 0;
    State before = State::Running; // a wait inside a wait gives the outer one back
    {
        Lock lock(m);
        Participant &p = self(lock);
        before = p.state;
        p.state = State::Driving;
        limit = time + timeoutMs;
        changed();
    }
    bool met = false;
    for (;;) {
        quint64 seen = 0;
        bool quiet = false;
        {
            std::lock_guard<std::mutex> lock(m);
            seen = generation;
            quiet = othersQuiescent(QThread::currentThread());
        }
        // What the others posted here before they went quiet is taken now.
        if (step)
            step();
        fireDueTimers();
        Lock lock(m);
        // Asked only while everything else waits, and nothing changed since
        // the events were taken: what the test sees is a settled moment.
        if (quiet && generation == seen) {
            lock.unlock();
            if (done()) {
                met = true;
                break;
            }
            lock.lock();
            if (generation != seen)
                continue;
            const qint64 next = nextDeadline(QThread::currentThread());
            if (time >= limit || (next < 0 && steady_clock::now() >= realLimit))
                break;
            if (next >= 0) {
                advanceTo(std::min(next, limit));
                continue;
            }
        }
        if (steady_clock::now() >= realLimit + seconds(60))
            break; // something runs and never waits: the test has hung
        stateChanged.wait_for(lock, milliseconds(2));
    }
    Lock lock(m);
    self(lock).state = before;
    changed();
    return met;
}

void VirtualClock::driveTurn(quint64 &seen, bool &quiet)
{
    fireDueTimers();
    Lock lock(m);
    if (quiet && generation == seen) {
        const qint64 next = nextDeadline(QThread::currentThread());
        if (next >= 0)
            advanceTo(next);
    }
    seen = generation;
    quiet = othersQuiescent(QThread::currentThread());
}

void VirtualClock::setDriving(bool driving)
{
    Lock lock(m);
    self(lock).state = driving ? State::Driving : State::Running;
    changed();
}
