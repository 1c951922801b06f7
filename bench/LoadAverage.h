// The machine's load average, printed beside the figures taken under it:
// on a shared machine it says how far they can be trusted.
#ifndef ZYLVNDHAL_BENCH_LOADAVERAGE_H
#define ZYLVNDHAL_BENCH_LOADAVERAGE_H

#include <string>

namespace zylvndhal::bench {

/** The load averages over 1, 5 and 15 minutes; negative when unknown. */
struct LoadAverage {
    double one = -1;
    double five = -1;
    double fifteen = -1;
};

/** The load average now (/proc/loadavg). */
LoadAverage loadAverage();

/** "2.41 3.02 3.50", or "unknown". */
std::string loadText(const LoadAverage& load);

}  // namespace zylvndhal::bench

#endif  // ZYLVNDHAL_BENCH_LOADAVERAGE_H
