#include "Clock.h"

#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>

namespace
{

class RealClock : public Clock
{
public:
    qint64 now() const override
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }

    void sleep(int ms) override
    {
        if (ms > 0)
            QThread::msleep(static_cast<unsigned long>(ms));
    }

    bool waitUntil(ClockCondition &condition, std::unique_lock<std::mutex> &lock, qint64 deadline,
        const std::function<bool()> &done) override
    {
        if (deadline < 0) {
            condition.real.wait(lock, done);
            return true;
        }
        const auto until
            = std::chrono::steady_clock::time_point(std::chrono::milliseconds(deadline));
        return condition.real.wait_until(lock, until, done);
    }

    void notifyAll(ClockCondition &condition) override { condition.real.notify_all(); }
};

RealClock &realClock()
{
    static RealClock clock;
    return clock;
}

std::atomic<Clock *> current { nullptr };

} // namespace

Clock::~Clock() = default;

Clock &Clock::instance()
{
    Clock *clock = current.load(std::memory_order_acquire);
    return clock ? *clock : realClock();
}

void Clock::setInstance(Clock *clock)
{
    current.store(clock, std::memory_order_release);
}

void Clock::startThread(QThread *thread)
{
    thread->start();
}

void Clock::blockedWhile(const std::function<void()> &blocking)
{
    blocking();
}

QAbstractEventDispatcher *Clock::createEventDispatcher()
{
    return nullptr;
}

bool Clock::runsTimers() const
{
    return false;
}

void Clock::scheduleTimer(ClockTimer *, qint64)
{
}

void Clock::cancelTimer(ClockTimer *)
{
}

void Clock::enter()
{
}

void Clock::leave()
{
}

Clock::Participant::Participant()
{
    Clock::instance().enter();
}

Clock::Participant::~Participant()
{
    Clock::instance().leave();
}

ClockTimer::ClockTimer(QObject *parent)
    : QObject(parent)
    , clock(Clock::instance())
{
    if (!clock.runsTimers()) {
        real = new QTimer(this);
        connect(real, &QTimer::timeout, this, &ClockTimer::timeout);
    }
}

ClockTimer::~ClockTimer()
{
    if (active && !real)
        clock.cancelTimer(this);
}

void ClockTimer::setInterval(int ms)
{
    intervalMs = ms;
    if (real)
        real->setInterval(ms);
}

void ClockTimer::start()
{
    active = true;
    if (real)
        real->start();
    else
        clock.scheduleTimer(this, clock.now() + intervalMs);
}

void ClockTimer::stop()
{
    active = false;
    if (real)
        real->stop();
    else
        clock.cancelTimer(this);
}

void ClockTimer::fire()
{
    if (!active)
        return;
    // Periodic, as QTimer: the next deadline is one interval on.
    clock.scheduleTimer(this, clock.now() + intervalMs);
    emit timeout();
}
