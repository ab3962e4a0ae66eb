// What the search has learnt about one port from its status texts: whether
// the port could be opened, how many probes went unanswered, and the last
// reply it judged. quellin-cli decides with it when a port holds no
// controller, since the search itself probes on for ever.
#pragma once

#include <QString>

namespace Cli
{

class ProbeTally
{
public:
    // One status text of the search of this port, in the order raised.
    void see(const QString &statusText);

    bool opened() const { return openedCount > 0; } // opened for a probe at least once
    int unanswered() const { return unansweredCount; } // probes ended without a controller
    bool found() const { return foundFlag; }
    QString lastReply() const { return reply; } // "re: " text of the last probe, if any

    // No controller answers here: `probes` probes have ended unanswered.
    bool silentFor(int probes) const { return !foundFlag && unansweredCount >= probes; }

private:
    int openedCount = 0;
    int unansweredCount = 0;
    bool probing = false; // "V" sent, no verdict yet
    bool foundFlag = false;
    QString reply;
};

} // namespace Cli
