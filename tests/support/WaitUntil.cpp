/*
 * Waits in a nested event loop, whose timer asks the condition again and quits the loop on success
 * or timeout.
 */
#include "WaitUntil.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace TestSupport
{

bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    // Already met: no loop is entered.
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    QElapsedTimer clock;
    clock.start();
    bool met = false;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        met = done();
        if (met || clock.elapsed() > timeoutMs)
            loop.quit();
    });
    poll.start(2);
    loop.exec();
    return met;
}

} // namespace TestSupport
