// The service's figures since the start: per interface method its calls,
// failure answers, bytes in and latencies; per caller uid its calls and the
// bytes it stored; the bytes taken from the queue. One process-wide set that
// the service's methods and the storage component count into, without a
// lock: every figure is a relaxed atomic.
//
// Thread-safety: lock-free; count and read from any thread.
#ifndef ZYLVNDHAL_STATS_CALLSTATS_H
#define ZYLVNDHAL_STATS_CALLSTATS_H

#include <sys/types.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "CallerTable.h"
#include "LatencyHistogram.h"
#include "Method.h"

namespace vendor::tevo::hardware::zylvndhal::stats {

struct MethodFigures {
    uint64_t calls = 0;
    uint64_t failures = 0;
    uint64_t bytesIn = 0;
    LatencySummary latency;
};

struct CallFigures {
    std::array<MethodFigures, kMethodCount> methods;
    std::vector<CallerFigures> callers;
    uint64_t queueBytesMoved = 0;
};

class CallStats {
  public:
    /** The process's one set. */
    static CallStats& get();

    CallStats() = default;
    CallStats(const CallStats&) = delete;
    CallStats& operator=(const CallStats&) = delete;

    void recordCall(Method method, uint64_t bytesIn, bool failed, uint64_t latencyNs, uid_t uid);
    /** uid's call stored bytes bytes in the dropbox. */
    void recordStored(uid_t uid, uint64_t bytes);
    /** bytes were taken from the attached queue. */
    void recordQueueMoved(uint64_t bytes);

    CallFigures figures() const;

    static constexpr size_t kShards = 8;

  private:
    struct MethodCounters {
        std::atomic<uint64_t> calls{0};
        std::atomic<uint64_t> failures{0};
        std::atomic<uint64_t> bytesIn{0};
        LatencyHistogram latency;
    };
    struct alignas(64) Shard {
        std::array<MethodCounters, kMethodCount> methods;
        CallerTable callers;
        std::atomic<uint64_t> queueBytesMoved{0};
    };

    /** The calling thread's shard. */
    Shard& shard();

    std::array<Shard, kShards> mShards;
    std::atomic<size_t> mNextShard{0};
};

}  // namespace vendor::tevo::hardware::zylvndhal::stats

#endif  // ZYLVNDHAL_STATS_CALLSTATS_H
