// The service's figures since the start: per interface method its calls,
// failure answers, bytes in and latencies; for the heaviest caller uids
// their calls, failures, latencies and the bytes they stored, the other
// callers summed; the bytes taken from the queue. One process-wide set that
// the service's methods and the storage component count into: every figure
// is a relaxed atomic in the calling thread's shard.
//
// Thread-safety: count and read from any thread; counting takes a lock only
// when a shard's caller table gives a slot to a new uid.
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
    /** The latency histogram's buckets (LatencyHistogram::upperBound gives their bounds). */
    LatencyHistogram::Counts buckets{};
};

/** A caller's figures; uid is kOtherCallers for the callers summed together. */
struct CallerFigures {
    int64_t uid = 0;
    uint64_t calls = 0;
    uint64_t failures = 0;
    uint64_t bytesStored = 0;
    LatencySummary latency;
};

struct CallFigures {
    std::array<MethodFigures, kMethodCount> methods;
    /** At most kShownCallers by calls, the most first, then the others when there are any. */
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
    /** Callers listed by uid: the heaviest, whatever the number of threads or uids. */
    static constexpr size_t kShownCallers = CallerTable::kSlots;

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
