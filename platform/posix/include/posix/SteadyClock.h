// The monotonic clock as plain integers, for deadlines kept in atomics and
// compared across threads.
#ifndef ZYLVNDHAL_POSIX_STEADYCLOCK_H
#define ZYLVNDHAL_POSIX_STEADYCLOCK_H

#include <chrono>
#include <cstdint>

namespace zylvndhal::posix {

/** Nanoseconds of std::chrono::steady_clock since its epoch. */
inline int64_t steadyNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
}

}  // namespace zylvndhal::posix

#endif  // ZYLVNDHAL_POSIX_STEADYCLOCK_H
