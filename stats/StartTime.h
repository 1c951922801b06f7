// When the service process started, for its uptime and the rates taken
// from its counts: read once, when the library is loaded.
//
// Thread-safety: constants once loaded; read from any thread.
#ifndef ZYLVNDHAL_STATS_STARTTIME_H
#define ZYLVNDHAL_STATS_STARTTIME_H

#include <cstdint>
#include <string>

namespace vendor::tevo::hardware::zylvndhal::stats {

struct StartTime {
    /** Seconds since the epoch, with a fraction. */
    double unixSeconds = 0;
    /** The steady clock then, to measure the uptime on. */
    int64_t steadyNs = 0;
};

StartTime startTime();
/** Seconds since the start, on the steady clock. */
double uptimeSeconds();
/** The start in UTC, e.g. "2027-01-04T03:41:09Z". */
std::string startTimeUtc();

}  // namespace vendor::tevo::hardware::zylvndhal::stats

#endif  // ZYLVNDHAL_STATS_STARTTIME_H
