// Calls and stored bytes per caller uid, in a table of fixed size: a
// service's callers are a few system uids, and a table that grew with every
// new uid would let a caller grow the service. Callers beyond the table's
// slots are counted together, under kOtherCallers.
//
// Thread-safety: lock-free; any number of threads may count and read.
#ifndef ZYLVNDHAL_STATS_CALLERTABLE_H
#define ZYLVNDHAL_STATS_CALLERTABLE_H

#include <sys/types.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vendor::tevo::hardware::zylvndhal::stats {

/** The uid the callers beyond the table are shown under. */
inline constexpr int64_t kOtherCallers = -1;

struct CallerFigures {
    int64_t uid = 0;
    uint64_t calls = 0;
    uint64_t bytesStored = 0;
};

class CallerTable {
  public:
    static constexpr size_t kSlots = 64;

    void countCall(uid_t uid);
    void countStored(uid_t uid, uint64_t bytes);
    /** Every caller seen, by slot; the others last when there were any. */
    std::vector<CallerFigures> callers() const;

  private:
    struct Slot {
        // uid + 1; 0 while the slot is free.
        std::atomic<uint64_t> key{0};
        std::atomic<uint64_t> calls{0};
        std::atomic<uint64_t> bytesStored{0};
    };
    Slot& slotOf(uid_t uid);

    std::array<Slot, kSlots> mSlots;
    Slot mOthers;
};

}  // namespace vendor::tevo::hardware::zylvndhal::stats

#endif  // ZYLVNDHAL_STATS_CALLERTABLE_H
