// The figures of the benchmark of the peers, printed as four tables: each
// side's time and CPU time per call, and the HAL's ratios of each to each
// peer, the time's with its target; with the load average they were taken at.
//
// Thread-safety: not thread-safe.
#ifndef ZYLVNDHAL_BENCH_PEERS_PEERSTABLE_H
#define ZYLVNDHAL_BENCH_PEERS_PEERSTABLE_H

#include <ostream>
#include <string>
#include <vector>

#include "LoadAverage.h"

namespace zylvndhal::bench::peers {

struct FigureLine {
    std::string label;
    /** Per side (the HAL first), its median time per call over the rounds. */
    std::vector<double> seconds;
    /** Per side, its median CPU time per call: this process's and its server's (NaN: unknown). */
    std::vector<double> cpuSeconds;
    /** Per peer (the sides after the HAL), the median of the per-round HAL / peer ratios. */
    std::vector<double> ratios;
    /** Per peer, the same of the CPU time. */
    std::vector<double> cpuRatios;
    /** Per peer, the time's ratio the HAL should stay at or below. */
    std::vector<double> targets;
    /** The 1-minute load average when the figure started. */
    double load = -1;
    size_t rounds = 0;
};

/**
 * @param sides the names of the sides, the HAL first
 * @param start the load average when the run started (the end's is read now)
 */
void printPeersTable(const std::vector<std::string>& sides, const std::vector<FigureLine>& lines,
                     const LoadAverage& start, std::ostream& out);

}  // namespace zylvndhal::bench::peers

#endif  // ZYLVNDHAL_BENCH_PEERS_PEERSTABLE_H
