/*
 * Gives tests one set of waiting and delaying functions that work on either clock. Each function
 * asks for the virtual clock first and falls back to Qt's timers and event loop when none is
 * installed. The registered wait steps run on every turn in both cases, before the condition is
 * asked on the real clock.
 */
#include "WaitUntil.h"

#include "VirtualClock.h"
#include "VirtualTime.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace TestSupport
{

bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    if (VirtualClock *clock = virtualClock())
        return clock->runUntil(done, timeoutMs, [] {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            QCoreApplication::sendPostedEvents();
            runWaitSteps();
        });
    runWaitSteps();
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    QElapsedTimer clock;
    clock.start();
    bool met = false;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        runWaitSteps();
        // The condition is asked before the time is checked, so one that comes true on the last
        // turn still counts as met.
        met = done();
        if (met || clock.elapsed() > timeoutMs)
            loop.quit();
    });
    poll.start(2);
    loop.exec();
    return met;
}

void wait(int ms)
{
    waitUntil([] { return false; }, ms);
}

void after(int ms, std::function<void()> action)
{
    after(ms, QCoreApplication::instance(), std::move(action));
}

void after(int ms, QObject *context, std::function<void()> action)
{
    if (!virtualClock()) {
        QTimer::singleShot(ms, context, std::move(action));
        return;
    }
    auto *timer = new ClockTimer(context);
    timer->setInterval(ms);
    // Stopped before the action runs, so an action that waits in a nested loop cannot be fired
    // again. deleteLater is needed because the timer is still emitting its signal.
    QObject::connect(timer, &ClockTimer::timeout, timer, [timer, action = std::move(action)] {
        timer->stop();
        timer->deleteLater();
        action();
    });
    timer->start();
}

int exec()
{
    VirtualClock *clock = virtualClock();
    if (!clock)
        return QCoreApplication::exec();
    // Every millisecond a turn: the loop takes the posted events in between.
    QTimer turn;
    // Both live outside the lambda so that their values carry over from one turn to the next.
    quint64 seen = 0;
    bool quiet = false;
    QObject::connect(&turn, &QTimer::timeout, [&] {
        runWaitSteps();
        clock->driveTurn(seen, quiet);
    });
    turn.start(1);
    clock->setDriving(true);
    const int code = QCoreApplication::exec();
    clock->setDriving(false);
    return code;
}

} // namespace TestSupport
