#include "StartTime.h"

#include <posix/SteadyClock.h>
#include <time.h>

namespace vendor::tevo::hardware::zylvndhal::stats {

namespace {

StartTime now() {
    timespec wall{};
    clock_gettime(CLOCK_REALTIME, &wall);
    return {static_cast<double>(wall.tv_sec) + static_cast<double>(wall.tv_nsec) / 1e9,
            ::zylvndhal::posix::steadyNowNs()};
}

const StartTime gStart = now();

}  // namespace

StartTime startTime() {
    return gStart;
}

double uptimeSeconds() {
    return static_cast<double>(::zylvndhal::posix::steadyNowNs() - gStart.steadyNs) / 1e9;
}

std::string startTimeUtc() {
    const time_t seconds = static_cast<time_t>(gStart.unixSeconds);
    tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

}  // namespace vendor::tevo::hardware::zylvndhal::stats
