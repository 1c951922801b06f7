// The figures of the benchmark of the peers, printed as two tables: each
// side's time per call, and the HAL's ratio to each peer with its target.
//
// Thread-safety: not thread-safe.
#ifndef ZYLVNDHAL_BENCH_PEERS_PEERSTABLE_H
#define ZYLVNDHAL_BENCH_PEERS_PEERSTABLE_H

#include <ostream>
#include <string>
#include <vector>

namespace zylvndhal::bench::peers {

struct FigureLine {
    std::string label;
    /** Per side (the HAL first), its median time per call over the rounds. */
    std::vector<double> seconds;
    /** Per peer (the sides after the HAL), the median of the per-round HAL / peer ratios. */
    std::vector<double> ratios;
    /** Per peer, the ratio the HAL should stay at or below. */
    std::vector<double> targets;
    size_t rounds = 0;
};

/** @param sides the names of the sides, the HAL first */
void printPeersTable(const std::vector<std::string>& sides, const std::vector<FigureLine>& lines,
                     std::ostream& out);

}  // namespace zylvndhal::bench::peers

#endif  // ZYLVNDHAL_BENCH_PEERS_PEERSTABLE_H
