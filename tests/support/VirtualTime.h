// Virtual time for a test program: the clock every session, link and search
// of the program then runs on, and the steps that the test's waits take on
// every turn (closing a message window, acting once a command has come), so
// that they happen at a fixed moment of virtual time.
//
// Include it after QtTest: it also takes QTRY_* into the one wait helper
// (waitUntil), so that their timeouts count in virtual milliseconds.
#pragma once

#include "WaitUntil.h"

#include <functional>

class VirtualClock;

namespace TestSupport
{

// Puts the virtual clock in force (once, on the test's thread, before any
// session or link exists) and returns it.
VirtualClock &useVirtualClock();
// The virtual clock in force, or nullptr on the real clock.
VirtualClock *virtualClock();

// Runs `step` on every turn of the waits of this thread until removed.
int addWaitStep(std::function<void()> step);
void removeWaitStep(int id);
// The steps of the waits, once (waitUntil runs them itself).
void runWaitSteps();

} // namespace TestSupport

#ifdef QTRY_LOOP_IMPL
#undef QTRY_LOOP_IMPL
// qt_test_i: how long it took, for the message of a timeout.
#define QTRY_LOOP_IMPL(expr, timeoutValue, step)                                                   \
    [[maybe_unused]] int qt_test_i                                                                 \
        = TestSupport::waitUntil([&] { return bool(expr); }, timeoutValue) ? 0 : timeoutValue;     \
    Q_UNUSED(step)
#endif
