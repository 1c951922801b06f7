// The figures debug() shows with --stats: the interface methods' calls,
// failures, bytes in and latencies, the callers, the transport, the dropbox
// and the queue, as a table or as one JSON object. Counts are since the
// service started.
//
// Thread-safety: reads lock-free figures only; call from any thread.
#ifndef ZYLVNDHAL_SERVICE_STATSDUMP_H
#define ZYLVNDHAL_SERVICE_STATSDUMP_H

#include <sys/types.h>

#include <string>

namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation {

/** The queue as the dump saw it under the service lock. */
struct QueueState {
    /** False when a call held the service lock too long to look. */
    bool known = false;
    bool attached = false;
    pid_t ownerPid = 0;
};

std::string statsTable(const QueueState& queue);
std::string statsJson(const QueueState& queue);

}  // namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation

#endif  // ZYLVNDHAL_SERVICE_STATSDUMP_H
