/*
 * Finds or claims a slot for a uid and adds to its counters, all without a lock. A claimed slot is
 * never freed or given to another uid, so the reference slotOf() returns stays good for that uid.
 * Once all slots are taken, new uids share mOthers.
 */
#include "CallerTable.h"

namespace vendor::tevo::hardware::zylvndhal::stats {

// Open addressing: a uid takes the first free slot from its hash on, once.
CallerTable::Slot& CallerTable::slotOf(uid_t uid) {
    // Widened before adding, so uid 0 gives key 1 and the largest uid does not wrap round to 0,
    // the mark of a free slot.
    const uint64_t key = static_cast<uint64_t>(uid) + 1;
    const size_t start = static_cast<size_t>(key * 0x9e3779b97f4a7c15ull >> 58) % kSlots;
    for (size_t probe = 0; probe < kSlots; ++probe) {
        Slot& slot = mSlots[(start + probe) % kSlots];
        uint64_t held = slot.key.load(std::memory_order_acquire);
        if (held == key) return slot;
        // A failed exchange loads the winner's key into held. If another thread claimed the slot
        // for the same uid, it is shared; otherwise probing goes on.
        if (held == 0 && (slot.key.compare_exchange_strong(held, key, std::memory_order_acq_rel) ||
                          held == key)) {
            return slot;
        }
    }
    return mOthers;
}

void CallerTable::countCall(uid_t uid) {
    slotOf(uid).calls.fetch_add(1, std::memory_order_relaxed);
}

void CallerTable::countStored(uid_t uid, uint64_t bytes) {
    slotOf(uid).bytesStored.fetch_add(bytes, std::memory_order_relaxed);
}

std::vector<CallerFigures> CallerTable::callers() const {
    std::vector<CallerFigures> figures;
    for (const Slot& slot : mSlots) {
        const uint64_t key = slot.key.load(std::memory_order_acquire);
        // A slot is claimed before its counters are raised, so a caller may briefly show with zero
        // figures.
        if (key == 0) continue;
        figures.push_back({static_cast<int64_t>(key - 1),
                           slot.calls.load(std::memory_order_relaxed),
                           slot.bytesStored.load(std::memory_order_relaxed)});
    }
    const uint64_t otherCalls = mOthers.calls.load(std::memory_order_relaxed);
    const uint64_t otherBytes = mOthers.bytesStored.load(std::memory_order_relaxed);
    if (otherCalls != 0 || otherBytes != 0)
        figures.push_back({kOtherCallers, otherCalls, otherBytes});
    return figures;
}

}  // namespace vendor::tevo::hardware::zylvndhal::stats
