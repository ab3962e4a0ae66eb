// A clock for tests whose time stands still while any thread that takes
// part runs, and jumps to the next deadline once all of them wait: a
// connection with its seconds of pauses runs in milliseconds, and every
// pause keeps its length in virtual milliseconds.
//
// Who takes part: the thread that made the clock (the test's), every thread
// started through startThread() and every run with a Clock::Participant.
// A participant waits in one of four ways, all seen by the clock: a clock
// wait (sleep, waitUntil), an event loop with nothing to do (its dispatcher
// is this clock's, so a post to it is seen the moment it is made), blocked
// in blockedWhile(), or not at all. The test's thread lets time run only
// inside runUntil(), which first takes its own events, so that nothing
// posted to it before the others went quiet is missed; anywhere else it
// runs, and time stands still while the test looks.
#pragma once

#include "Clock.h"

#include <QThread>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class VirtualClock : public Clock
{
public:
    VirtualClock();
    ~VirtualClock() override;
    VirtualClock(const VirtualClock &) = delete;
    VirtualClock &operator=(const VirtualClock &) = delete;

    qint64 now() const override;
    void sleep(int ms) override;
    bool waitUntil(ClockCondition &condition, std::unique_lock<std::mutex> &lock, qint64 deadline,
        const std::function<bool()> &done) override;
    void notifyAll(ClockCondition &condition) override;
    void startThread(QThread *thread) override;
    void blockedWhile(const std::function<void()> &blocking) override;
    QAbstractEventDispatcher *createEventDispatcher() override;
    bool runsTimers() const override { return true; }
    void scheduleTimer(ClockTimer *timer, qint64 deadline) override;
    void cancelTimer(ClockTimer *timer) override;

    // The test's wait: runs `step` (the thread's own events, say) and asks
    // `done` until it holds, and lets time run meanwhile. False once
    // `timeoutMs` of virtual time have passed, or, while nothing is left to
    // happen on the clock, of real time.
    bool runUntil(
        const std::function<bool()> &done, int timeoutMs, const std::function<void()> &step = {});

    // One turn of a driver that is itself an event loop (a test's exec()):
    // time jumps when everything else has waited since the last turn, with
    // nothing changed in between, and the thread's events have been taken
    // meanwhile. `seen` and `quiet` carry what the last turn saw.
    void driveTurn(quint64 &seen, bool &quiet);
    // The calling thread drives (Driving) or runs again.
    void setDriving(bool driving);

    // The event dispatcher's side, on its thread: fires the due timers of the
    // calling thread; waits for a post, a wake-up or a due timer, at most
    // `realMs` (-1: no limit, for real timers of the thread).
    void fireDueTimers();
    void idle(int realMs);
    // A post to `thread`'s event loop, or a request to leave it.
    void wake(QThread *thread);

    void enter() override;
    void leave() override;

private:
    enum class State { Running, Waiting, Idle, Blocked, Driving };
    struct Participant {
        State state = State::Running;
        qint64 deadline = -1; // Waiting: when the wait ends by itself
        ClockCondition *condition = nullptr; // Waiting: what ends it sooner
        bool woken = false; // Waiting: its condition was notified
        bool posted = false; // an event was posted to its loop since it last looked
        std::condition_variable cv;
    };
    struct Timer {
        ClockTimer *timer;
        QThread *thread;
        qint64 deadline;
    };

    using Lock = std::unique_lock<std::mutex>;
    Participant &self(Lock &, bool *made = nullptr);
    Participant *find(QThread *thread);
    void changed();
    bool dueTimer(QThread *thread) const;
    bool quiescent(QThread *thread, const Participant &p) const;
    bool othersQuiescent(QThread *except) const;
    // The earliest moment at which something waits to happen; -1: none.
    qint64 nextDeadline(QThread *driver) const;
    void advanceTo(qint64 t);
    // Everyone waits: time jumps to the next deadline.
    void advanceIfAllWait();
    // Blocks the caller in `p` as `state` until `ready()`.
    void park(Lock &lock, Participant &p, State state, const std::function<bool()> &ready,
        int realMs = -1);

    mutable std::mutex m;
    std::condition_variable stateChanged; // for a driver
    qint64 time = 0;
    quint64 generation = 0; // any change of a participant's state
    std::map<QThread *, std::unique_ptr<Participant>> participants;
    std::vector<Timer> timers;
};
