// The figures debug() shows with --stats: the service's start, the interface
// methods' calls, failures, bytes in and latencies, the callers, the
// transport, the dropbox and the queue, as a table, as one JSON object or in
// the OpenMetrics text format. Counts are since the service started.
//
// Thread-safety: reads lock-free figures only; call from any thread.
#ifndef ZYLVNDHAL_SERVICE_STATSDUMP_H
#define ZYLVNDHAL_SERVICE_STATSDUMP_H

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation {

/** The queue as the dump saw it under the service lock. */
struct QueueState {
    /** False when a call held the service lock too long to look. */
    bool known = false;
    bool attached = false;
    pid_t ownerPid = 0;
};

/** The version of the JSON object's shape: raised when a field changes or goes. */
inline constexpr uint64_t kStatsJsonSchema = 1;

std::string statsTable(const QueueState& queue);
std::string statsJson(const QueueState& queue);
/** The same figures in the OpenMetrics text format, for a scraper. */
std::string statsOpenMetrics(const QueueState& queue);

}  // namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation

#endif  // ZYLVNDHAL_SERVICE_STATSDUMP_H
