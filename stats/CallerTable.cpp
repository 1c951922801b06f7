#include "CallerTable.h"

#include <algorithm>
#include <cstdint>

namespace vendor::tevo::hardware::zylvndhal::stats {

namespace {

uint64_t keyOf(uid_t uid) {
    return static_cast<uint64_t>(uid) + 1;
}

}  // namespace

void CallerCounts::add(const CallerCounts& other) {
    calls += other.calls;
    failures += other.failures;
    bytesStored += other.bytesStored;
    for (size_t i = 0; i < latency.size(); ++i) latency[i] += other.latency[i];
    maxNs = std::max(maxNs, other.maxNs);
}

void CallerTable::Counters::moveTo(Counters* into) {
    into->calls.fetch_add(calls.exchange(0, std::memory_order_relaxed), std::memory_order_relaxed);
    into->failures.fetch_add(failures.exchange(0, std::memory_order_relaxed),
                             std::memory_order_relaxed);
    into->bytesStored.fetch_add(bytesStored.exchange(0, std::memory_order_relaxed),
                                std::memory_order_relaxed);
    latency.moveTo(&into->latency);
}

void CallerTable::Counters::addTo(CallerCounts* counts) const {
    counts->calls += calls.load(std::memory_order_relaxed);
    counts->failures += failures.load(std::memory_order_relaxed);
    counts->bytesStored += bytesStored.load(std::memory_order_relaxed);
    latency.addTo(&counts->latency, &counts->maxNs);
}

size_t CallerTable::find(uint64_t key) const {
    for (size_t slot = 0; slot < kSlots; ++slot) {
        const uint64_t held = mKeys[slot].load(std::memory_order_acquire);
        if (held == key) return slot;
        if (held == 0) break;  // slots are taken in order and never freed
    }
    return kSlots;
}

uint64_t CallerTable::weightOf(size_t slot) const {
    return mInherited[slot] + mCounters[slot].calls.load(std::memory_order_relaxed);
}

// A free slot, else the one with the smallest count, whose figures go to
// the others; the new uid inherits its count.
size_t CallerTable::claim(uint64_t key) {
    size_t chosen = 0;
    uint64_t least = UINT64_MAX;
    for (size_t slot = 0; slot < kSlots; ++slot) {
        if (mKeys[slot].load(std::memory_order_relaxed) == 0) {
            mKeys[slot].store(key, std::memory_order_release);
            return slot;
        }
        const uint64_t weight = weightOf(slot);
        if (weight < least) {
            least = weight;
            chosen = slot;
        }
    }
    mInherited[chosen] = least;
    mKeys[chosen].store(key, std::memory_order_release);
    mCounters[chosen].moveTo(&mOthers);
    return chosen;
}

size_t CallerTable::slotOf(uid_t uid) {
    const uint64_t key = keyOf(uid);
    const size_t slot = find(key);
    if (slot != kSlots) return slot;
    const std::lock_guard<std::mutex> lock(mReplacing);
    const size_t again = find(key);
    return again != kSlots ? again : claim(key);
}

void CallerTable::countCall(uid_t uid, bool failed, uint64_t latencyNs) {
    const size_t slot = slotOf(uid);
    Counters& counters = mCounters[slot];
    counters.calls.fetch_add(1, std::memory_order_relaxed);
    if (failed) counters.failures.fetch_add(1, std::memory_order_relaxed);
    counters.latency.record(latencyNs);
}

void CallerTable::countStored(uid_t uid, uint64_t bytes) {
    mCounters[slotOf(uid)].bytesStored.fetch_add(bytes, std::memory_order_relaxed);
}

std::vector<CallerCounts> CallerTable::callers() const {
    std::vector<CallerCounts> callers;
    for (size_t slot = 0; slot < kSlots; ++slot) {
        const uint64_t key = mKeys[slot].load(std::memory_order_acquire);
        if (key == 0) break;
        CallerCounts counts;
        counts.uid = static_cast<int64_t>(key - 1);
        mCounters[slot].addTo(&counts);
        callers.push_back(counts);
    }
    CallerCounts others;
    others.uid = kOtherCallers;
    mOthers.addTo(&others);
    if (others.calls != 0 || others.bytesStored != 0) callers.push_back(others);
    return callers;
}

}  // namespace vendor::tevo::hardware::zylvndhal::stats
