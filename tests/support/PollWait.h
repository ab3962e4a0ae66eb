// Waits for a condition while the event loop runs, for code that cannot use
// QTRY_* (a benchmark, a soak run that counts its own failures).
#pragma once

#include <functional>

namespace TestSupport
{

// Serves events until `done` returns true (true) or `timeoutMs` has passed
// (false). `done` is asked again every few milliseconds.
bool waitUntil(const std::function<bool()> &done, int timeoutMs);

} // namespace TestSupport
