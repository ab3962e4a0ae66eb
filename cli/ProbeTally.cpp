#include "ProbeTally.h"

namespace Cli
{

void ProbeTally::see(const QString &statusText)
{
    // The texts of the search: "<port> is openable" when a probe begins,
    // "Wys: V" as the probe is sent, "re: <reply>" after a probe with a
    // reply, "Found controller at <port>" when it was accepted.
    if (statusText.endsWith(QLatin1String(" is openable"))) {
        ++openedCount;
        if (probing)
            ++unansweredCount;
        probing = false;
    } else if (statusText == QLatin1String("Wys: V")) {
        probing = true;
    } else if (statusText.startsWith(QLatin1String("re: "))) {
        reply = statusText.mid(4);
    } else if (statusText.startsWith(QLatin1String("Found controller at "))) {
        foundFlag = true;
        probing = false;
    }
}

} // namespace Cli
