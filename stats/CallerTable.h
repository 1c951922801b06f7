// Calls, failures, stored bytes and latencies per caller uid, for the
// heaviest callers only: a fixed number of slots kept by the Space-Saving
// rule, so that a service with a few busy system uids lists them however many
// other uids called once, and a caller cannot grow the service by making new
// uids. A uid seen for the first time when every slot is taken replaces the
// slot with the fewest calls; that slot's figures go to the others. A uid
// that made more than 1/kSlots of the calls is always in the table.
//
// Thread-safety: counting a uid that holds a slot is lock-free; giving a
// slot to a new uid takes the table's lock. A call counted while its slot
// passes to another uid may be counted for that uid: no call is lost.
#ifndef ZYLVNDHAL_STATS_CALLERTABLE_H
#define ZYLVNDHAL_STATS_CALLERTABLE_H

#include <posix/ThreadAnnotations.h>
#include <sys/types.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "LatencyHistogram.h"

namespace vendor::tevo::hardware::zylvndhal::stats {

/** The uid the callers beyond the table are shown under. */
inline constexpr int64_t kOtherCallers = -1;

/** One caller's figures, buckets and all, as the figures of several tables add up. */
struct CallerCounts {
    int64_t uid = 0;
    uint64_t calls = 0;
    uint64_t failures = 0;
    uint64_t bytesStored = 0;
    LatencyHistogram::Counts latency{};
    uint64_t maxNs = 0;

    void add(const CallerCounts& other);
};

class CallerTable {
  public:
    static constexpr size_t kSlots = 32;

    void countCall(uid_t uid, bool failed, uint64_t latencyNs);
    void countStored(uid_t uid, uint64_t bytes);
    /** The callers holding a slot, then the others (uid kOtherCallers), always last. */
    std::vector<CallerCounts> callers() const;

  private:
    struct Counters {
        std::atomic<uint64_t> calls{0};
        std::atomic<uint64_t> failures{0};
        std::atomic<uint64_t> bytesStored{0};
        LatencyHistogram latency;

        /** Moves every figure into into, leaving this at 0. */
        void moveTo(Counters* into);
        void addTo(CallerCounts* counts) const;
    };

    /** uid's slot, given to it now when it has none. */
    size_t slotOf(uid_t uid);
    /** The slot holding key, or kSlots. */
    size_t find(uint64_t key) const;
    size_t claim(uint64_t key) REQUIRES(mReplacing);
    uint64_t weightOf(size_t slot) const REQUIRES(mReplacing);

    std::mutex mReplacing;
    // uid + 1 per slot, 0 while free; written under mReplacing only.
    std::array<std::atomic<uint64_t>, kSlots> mKeys{};
    // The calls of the uids a slot's uid replaced: with its own calls, the
    // Space-Saving count by which a new uid must earn its place.
    std::array<uint64_t, kSlots> mInherited GUARDED_BY(mReplacing){};
    std::array<Counters, kSlots> mCounters;
    Counters mOthers;
};

}  // namespace vendor::tevo::hardware::zylvndhal::stats

#endif  // ZYLVNDHAL_STATS_CALLERTABLE_H
