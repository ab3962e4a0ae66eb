// Waits for a condition while the event loop runs, for code that cannot use
// QTRY_* (a benchmark, a soak run that counts its own failures).
#pragma once

#include <functional>

namespace TestSupport
{

// Runs an event loop, as the application's own would run, until `done`
// returns true (true) or `timeoutMs` has passed (false). `done` is asked
// every 2 ms by a timer of that loop: the thread never sleeps outside it,
// so a timer of the caller's thread fires on time meanwhile.
bool waitUntil(const std::function<bool()> &done, int timeoutMs);

} // namespace TestSupport
