#include "ProbeTally.h"

namespace Cli
{

void ProbeTally::see(const SearchState &state)
{
    switch (state.kind) {
    case SearchState::Probing:
        ++openedCount;
        problemKind = SearchState::Idle;
        problemDetail.clear();
        break;
    case SearchState::NoReply:
        ++unansweredCount;
        break;
    case SearchState::OtherReply:
        ++unansweredCount;
        reply = state.detail;
        break;
    case SearchState::Accepted:
        foundFlag = true;
        reply = state.detail;
        break;
    case SearchState::Busy:
    case SearchState::NoPermission:
        problemKind = state.kind;
        problemDetail = state.kind == SearchState::Busy ? state.detail : QString();
        break;
    default:
        break;
    }
}

} // namespace Cli
