// What the search has learnt about one port, from the states it raised
// (SearchState): whether the port could be opened and, when not, why; how
// many probes ended without this model's controller; whether the port ever
// answered. quellin-cli decides with it when to give a port up (the search
// itself probes on for ever) and what that port then counts as.
#pragma once

#include "SearchState.h"

#include <QString>

namespace Cli
{

class ProbeTally
{
public:
    // One state of the search of this port, in the order raised.
    void see(const SearchState &state);

    bool opened() const { return openedCount > 0; } // opened for a probe at least once
    int unanswered() const { return unansweredCount; } // probes ended without a controller
    bool found() const { return foundFlag; } // this model's controller answered
    // Any reply ever came back: the port holds or may hold a controller.
    bool answered() const { return foundFlag || !reply.isEmpty(); }
    QString lastReply() const { return reply; } // the last reply to a probe, if any
    // The port's open problem as last told (Busy, NoPermission; Idle: none).
    SearchState::Kind problem() const { return problemKind; }
    // Busy: the program that holds the port, when the system tells.
    QString holder() const { return problemDetail; }

    // No controller answers here: `probes` probes have ended unanswered.
    bool silentFor(int probes) const { return !foundFlag && unansweredCount >= probes; }

private:
    int openedCount = 0;
    int unansweredCount = 0;
    bool foundFlag = false;
    QString reply;
    SearchState::Kind problemKind = SearchState::Idle;
    QString problemDetail;
};

} // namespace Cli
