#include "TransportCounters.h"

#include <posix/NoDestructor.h>

namespace android::hardware::details {

TransportCounters& TransportCounters::get() {
    static ::zylvndhal::posix::NoDestructor<TransportCounters> counters;
    return *counters;
}

void TransportCounters::raise(std::atomic<uint64_t>& peak, uint64_t value) {
    uint64_t seen = peak.load(std::memory_order_relaxed);
    while (value > seen && !peak.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
    }
}

void TransportCounters::connectionOpened(size_t openNow) {
    mOpen.fetch_add(1, std::memory_order_relaxed);
    raise(mPeak, openNow);
}

void TransportCounters::connectionClosed() {
    mOpen.fetch_sub(1, std::memory_order_relaxed);
}

void TransportCounters::budgetHeld(size_t bytes) {
    raise(mBudgetPeak, bytes);
}

void TransportCounters::mappingMade(size_t cost) {
    mMappings.fetch_add(1, std::memory_order_relaxed);
    raise(mMappedPeak, mMappedBytes.fetch_add(cost, std::memory_order_relaxed) + cost);
}

void TransportCounters::mappingDropped(size_t cost) {
    mMappings.fetch_sub(1, std::memory_order_relaxed);
    mMappedBytes.fetch_sub(cost, std::memory_order_relaxed);
}

void TransportCounters::callFailed(uint32_t code) {
    if (code < kCountedMethodCodes) bump(mCallErrors[code]);
}

void TransportCounters::watch(const FrameBudget* budget, const std::atomic<size_t>* parkedNow) {
    mBudget.store(budget, std::memory_order_release);
    mParkedNow.store(parkedNow, std::memory_order_release);
}

TransportStats TransportCounters::snapshot() const {
    TransportStats stats;
    if (const FrameBudget* budget = mBudget.load(std::memory_order_acquire)) {
        stats.budgetHeldBytes = budget->used();
        stats.budgetLimitBytes = budget->limit();
        stats.frameFdsHeldNow = budget->descriptors().held();
        stats.frameFdsLimit = budget->descriptors().limit();
    }
    if (const std::atomic<size_t>* parked = mParkedNow.load(std::memory_order_acquire)) {
        stats.framesParkedNow = parked->load(std::memory_order_relaxed);
    }
    stats.connectionsOpen = mOpen.load(std::memory_order_relaxed);
    stats.connectionsPeak = mPeak.load(std::memory_order_relaxed);
    stats.refusedOverTotal = mRefusedOverTotal.load(std::memory_order_relaxed);
    stats.refusedOverProcess = mRefusedOverProcess.load(std::memory_order_relaxed);
    stats.refusedOverUid = mRefusedOverUid.load(std::memory_order_relaxed);
    stats.refusedOverRate = mRefusedOverRate.load(std::memory_order_relaxed);
    stats.framesParked = mFramesParked.load(std::memory_order_relaxed);
    stats.peersCutLate = mPeersCutLate.load(std::memory_order_relaxed);
    stats.budgetPeakBytes = mBudgetPeak.load(std::memory_order_relaxed);
    stats.memfdMappingsNow = mMappings.load(std::memory_order_relaxed);
    stats.memfdMappedBytesNow = mMappedBytes.load(std::memory_order_relaxed);
    stats.memfdMappedPeakBytes = mMappedPeak.load(std::memory_order_relaxed);
    for (uint32_t code = 0; code < kCountedMethodCodes; ++code) {
        stats.callErrors[code] = mCallErrors[code].load(std::memory_order_relaxed);
    }
    return stats;
}

TransportStats transportStats() {
    return TransportCounters::get().snapshot();
}

}  // namespace android::hardware::details
