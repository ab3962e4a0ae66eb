#include "ConnectionRetry.h"

#include <algorithm>

void ConnectionRetry::begin(const QString &port, const QString &identity)
{
    current = port;
    Run &run = runs[port];
    if (run.identity != identity)
        run = Run { identity, 0 };
}

int ConnectionRetry::failed()
{
    Run &run = runs[current];
    // Doubled per failure; the shift stops once the cap is reached.
    const int doublings = std::min(run.failures, 5);
    ++run.failures;
    return std::min(MaxDelayMs, FirstDelayMs << doublings);
}
