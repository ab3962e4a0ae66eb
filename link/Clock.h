// The one source of time for the link, the protocol, the search and the
// session: every pause, wait and timer of theirs goes through the clock in
// force. The application runs on the real clock; tests put in a virtual one
// that jumps to the next deadline once every thread that takes part waits,
// so that the wire's pauses keep their lengths in virtual milliseconds.
#pragma once

#include <QObject>
#include <condition_variable>
#include <functional>
#include <mutex>

class QAbstractEventDispatcher;
class QThread;
class QTimer;
class ClockTimer;

// What a clock wait waits on: another thread changes the guarded state and
// calls Clock::notifyAll. On the real clock it is a condition variable.
class ClockCondition
{
public:
    std::condition_variable real;
};

class Clock
{
public:
    virtual ~Clock();

    // The clock in force; the real clock unless a test put in another.
    static Clock &instance();
    // Before any thread of the link, the search or the session starts;
    // nullptr brings the real clock back.
    static void setInstance(Clock *clock);

    // Milliseconds, monotonic.
    virtual qint64 now() const = 0;
    // Blocks the calling thread for `ms`.
    virtual void sleep(int ms) = 0;
    // Blocks until `done()` (asked under `lock`) or until now() reaches
    // `deadline` (-1: no deadline); true when done.
    virtual bool waitUntil(ClockCondition &condition, std::unique_lock<std::mutex> &lock,
        qint64 deadline, const std::function<bool()> &done)
        = 0;
    // The state behind `condition` changed: its waiters look again.
    virtual void notifyAll(ClockCondition &condition) = 0;

    // Starts `thread`, which takes part in the clock's time from its start
    // on (see Participant).
    virtual void startThread(QThread *thread);
    // Runs `blocking` (a wait the clock does not see, such as QThread::wait)
    // with the calling thread counted as waiting meanwhile.
    virtual void blockedWhile(const std::function<void()> &blocking);
    // An event dispatcher for a thread of the session before it starts;
    // nullptr: Qt's own.
    virtual QAbstractEventDispatcher *createEventDispatcher();

    // ClockTimer's side: a clock that runs timers itself says so; the real
    // clock leaves them to QTimer.
    virtual bool runsTimers() const;
    virtual void scheduleTimer(ClockTimer *timer, qint64 deadline);
    virtual void cancelTimer(ClockTimer *timer);

    // Marks a thread's run (a QThread::run) as taking part in the clock's
    // time; a virtual clock knows then whether it waits.
    class Participant
    {
    public:
        Participant();
        ~Participant();
        Participant(const Participant &) = delete;
        Participant &operator=(const Participant &) = delete;
    };

protected:
    virtual void enter();
    virtual void leave();
};

// A timer on the clock in force (QTimer on the real clock): the timeout is
// delivered on the timer's thread by its event loop.
class ClockTimer : public QObject
{
    Q_OBJECT
public:
    explicit ClockTimer(QObject *parent = nullptr);
    ~ClockTimer() override;

    void setInterval(int ms);
    int interval() const { return intervalMs; }
    void start();
    void stop();
    bool isActive() const { return active; }

    // The virtual clock's side: the deadline has come.
    void fire();

signals:
    void timeout();

private:
    Clock &clock;
    QTimer *real = nullptr; // on the real clock only
    int intervalMs = 0;
    bool active = false;
};
