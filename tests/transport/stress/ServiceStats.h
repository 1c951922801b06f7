// What a process costs the system, read from /proc: its open descriptors and
// its resident memory.
//
// Thread-safe: nothing is kept between calls.
#ifndef ZYL_STRESS_SERVICESTATS_H
#define ZYL_STRESS_SERVICESTATS_H

#include <sys/types.h>

namespace zylstress {

struct ProcessCost {
    /** Entries of /proc/PID/fd; -1 when unreadable. */
    long fds = -1;
    /** VmRSS of /proc/PID/status in KiB; -1 when unreadable. */
    long rssKiB = -1;
};

ProcessCost processCost(pid_t pid);

}  // namespace zylstress

#endif  // ZYL_STRESS_SERVICESTATS_H
