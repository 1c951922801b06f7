// The transport's figures as the service shows them, and where they come
// from: the service process names a source before it publishes the service
// (the socket transport's snapshot); without one they all read 0, as on a
// transport that reports nothing.
//
// Thread-safety: set the source before the service is published; read from
// any thread.
#ifndef ZYLVNDHAL_STATS_TRANSPORTFIGURES_H
#define ZYLVNDHAL_STATS_TRANSPORTFIGURES_H

#include <array>
#include <cstdint>

#include "Method.h"

namespace vendor::tevo::hardware::zylvndhal::stats {

struct TransportFigures {
    uint64_t connectionsOpen = 0;
    uint64_t connectionsPeak = 0;
    uint64_t refusedOverTotal = 0;
    uint64_t refusedOverProcess = 0;
    uint64_t refusedOverUid = 0;
    uint64_t framesParkedNow = 0;
    uint64_t framesParked = 0;
    uint64_t repliesParkedNow = 0;
    uint64_t budgetHeldBytes = 0;
    uint64_t budgetPeakBytes = 0;
    uint64_t budgetLimitBytes = 0;
    uint64_t peersCutLate = 0;
    /** Calls of each method that failed in the transport, not in the method. */
    std::array<uint64_t, kMethodCount> callErrors{};
};

using TransportFiguresSource = TransportFigures (*)();

void setTransportFiguresSource(TransportFiguresSource source);
/** The source's figures; all 0 without one. */
TransportFigures transportFigures();

}  // namespace vendor::tevo::hardware::zylvndhal::stats

#endif  // ZYLVNDHAL_STATS_TRANSPORTFIGURES_H
