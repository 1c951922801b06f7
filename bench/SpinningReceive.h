// A receive that spins for a bounded window before it blocks, as the
// transport's receives do: the bare baselines that spin, the floor of a round
// trip here. It has the transport's windows and its cap on spinning threads,
// not its back-off, which a caller in a loop never meets.
//
// Thread-safety: any thread; the count of spinning threads is process-wide.
#ifndef ZYLVNDHAL_BENCH_SPINNINGRECEIVE_H
#define ZYLVNDHAL_BENCH_SPINNINGRECEIVE_H

#include <cstddef>
#include <cstdint>

namespace zylvndhal::bench {

/** The transport's windows: a client's for its reply... */
inline constexpr int64_t kSpinReplyWindowNs = 30'000;
/** ...and a serving thread's for the next request. */
inline constexpr int64_t kSpinNextRequestWindowNs = 20'000;

/**
 * Receives length bytes: without blocking for up to windowNs, then the rest
 * blocking. No thread spins while as many threads of this process spin as it
 * has CPUs to run on.
 * @return false when the peer closed first or the socket failed
 */
bool receiveSpinning(int fd, void* data, size_t length, int64_t windowNs);

}  // namespace zylvndhal::bench

#endif  // ZYLVNDHAL_BENCH_SPINNINGRECEIVE_H
