// Durations as the timeval that socket timeouts (SO_SNDTIMEO, SO_RCVTIMEO) take.
#ifndef ZYLVNDHAL_POSIX_TIMEVAL_H
#define ZYLVNDHAL_POSIX_TIMEVAL_H

#include <sys/time.h>

#include <chrono>

namespace zylvndhal::posix {

/** timeout as a timeval; negative durations count as zero (which, for a socket, waits forever). */
inline timeval toTimeval(std::chrono::microseconds timeout) {
    const auto micros = timeout.count() < 0 ? 0 : timeout.count();
    timeval value = {};
    value.tv_sec = static_cast<time_t>(micros / 1000000);
    value.tv_usec = static_cast<suseconds_t>(micros % 1000000);
    return value;
}

}  // namespace zylvndhal::posix

#endif  // ZYLVNDHAL_POSIX_TIMEVAL_H
