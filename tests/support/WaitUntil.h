// The one wait of the tests: for a condition while the event loop runs, on
// the real clock or on the virtual one (VirtualTime.h), where the timeout
// counts in virtual milliseconds.
#pragma once

#include <functional>

class QObject;

namespace TestSupport
{

// Runs the thread's events, as the application's own loop would run them,
// until `done` returns true (true) or `timeoutMs` has passed (false). On the
// real clock `done` is asked every 2 ms by a timer of that loop: the thread
// never sleeps outside it, so a timer of the caller's thread fires on time
// meanwhile. On the virtual clock time jumps whenever everything waits.
bool waitUntil(const std::function<bool()> &done, int timeoutMs);
// Lets `ms` pass (QTest::qWait on the clock in force).
void wait(int ms);
// Runs `action` once, `ms` from now on the clock in force, on this thread;
// never once `context` (when given) has gone.
void after(int ms, std::function<void()> action);
void after(int ms, QObject *context, std::function<void()> action);
// QApplication::exec() with time running on the clock in force.
int exec();

} // namespace TestSupport
