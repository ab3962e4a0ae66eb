#include "ConnectionRetry.h"

#include <algorithm>

int ConnectionRetry::failed()
{
    // Doubled per failure; the shift stops once the cap is reached.
    const int doublings = std::min(failures, 5);
    ++failures;
    return std::min(MaxDelayMs, FirstDelayMs << doublings);
}
