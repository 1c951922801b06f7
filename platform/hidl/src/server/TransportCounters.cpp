/*
 * Keeps the transport's figures as independent relaxed atomics and reads them out on demand.
 * Events add to or subtract from the counters, and raise() lifts the peaks; budget use and the
 * count of frames parked now are not copied here but read through the pointers that watch()
 * installs. snapshot() calls read() for each figure of the list, then copies the call errors by
 * code. As nothing is locked, figures in one snapshot may come from slightly different moments.
 */
#include "TransportCounters.h"

#include <posix/NoDestructor.h>

namespace android::hardware::details {

TransportCounters& TransportCounters::get() {
    static ::zylvndhal::posix::NoDestructor<TransportCounters> counters;
    return *counters;
}

void TransportCounters::raise(std::atomic<uint64_t>& peak, uint64_t value) {
    uint64_t seen = peak.load(std::memory_order_relaxed);
    // A failed exchange reloads seen with the current peak, so the loop ends once another thread
    // has stored a value at least as high: raising 5 to 8 while another thread stores 9 fails,
    // sees 9 and stops. The weak form may also fail spuriously, which only costs a retry.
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
    // fetch_add returns the total before this mapping, so cost is added again: 4096 held plus 8192
    // gives a candidate peak of 12288. Loading mMappedBytes separately could miss that peak if
    // another thread dropped a mapping in between.
    raise(mMappedPeak, mMappedBytes.fetch_add(cost, std::memory_order_relaxed) + cost);
}

void TransportCounters::mappingDropped(size_t cost) {
    // cost must equal what mappingMade() was given, or the unsigned total drifts and may wrap
    // below 0.
    mMappings.fetch_sub(1, std::memory_order_relaxed);
    mMappedBytes.fetch_sub(cost, std::memory_order_relaxed);
}

void TransportCounters::callFailed(uint32_t code) {
    // Codes from kCountedMethodCodes up are not counted, which keeps the index inside the array.
    if (code < kCountedMethodCodes) bump(mCallErrors[code]);
}

void TransportCounters::watch(const FrameBudget* budget, const std::atomic<size_t>* parkedNow) {
    // Release pairs with the acquire loads in read(): a thread that sees the pointer also sees the
    // object as it was set up before this call.
    mBudget.store(budget, std::memory_order_release);
    mParkedNow.store(parkedNow, std::memory_order_release);
}

TransportStats TransportCounters::snapshot() const {
    TransportStats stats;
#define HIDL_READ_TRANSPORT_STAT(member) stats.member = read(TransportStat::member);
    HIDL_TRANSPORT_STATS(HIDL_READ_TRANSPORT_STAT)
#undef HIDL_READ_TRANSPORT_STAT
    for (uint32_t code = 0; code < kCountedMethodCodes; ++code) {
        stats.callErrors[code] = mCallErrors[code].load(std::memory_order_relaxed);
    }
    return stats;
}

uint64_t TransportCounters::read(TransportStat stat) const {
    const auto load = [](const std::atomic<uint64_t>& counter) {
        return counter.load(std::memory_order_relaxed);
    };
    // What the serving transport holds reads 0 until it serves.
    const FrameBudget* budget = mBudget.load(std::memory_order_acquire);
    const std::atomic<size_t>* parked = mParkedNow.load(std::memory_order_acquire);
    // No default: a figure of the list without its source fails to compile.
    switch (stat) {
        case TransportStat::connectionsOpen:
            return load(mOpen);
        case TransportStat::connectionsPeak:
            return load(mPeak);
        case TransportStat::refusedOverTotal:
            return load(mRefusedOverTotal);
        case TransportStat::refusedOverProcess:
            return load(mRefusedOverProcess);
        case TransportStat::refusedOverUid:
            return load(mRefusedOverUid);
        case TransportStat::refusedOverRate:
            return load(mRefusedOverRate);
        case TransportStat::framesParkedNow:
            return parked != nullptr ? parked->load(std::memory_order_relaxed) : 0;
        case TransportStat::framesParked:
            return load(mFramesParked);
        case TransportStat::repliesParkedNow:
            return load(mRepliesParked);
        case TransportStat::budgetHeldBytes:
            return budget != nullptr ? budget->used() : 0;
        case TransportStat::budgetPeakBytes:
            return load(mBudgetPeak);
        case TransportStat::budgetLimitBytes:
            return budget != nullptr ? budget->limit() : 0;
        case TransportStat::memfdMappingsNow:
            return load(mMappings);
        case TransportStat::memfdMappedBytesNow:
            return load(mMappedBytes);
        case TransportStat::memfdMappedPeakBytes:
            return load(mMappedPeak);
        case TransportStat::frameFdsHeldNow:
            return budget != nullptr ? budget->descriptors().held() : 0;
        case TransportStat::frameFdsLimit:
            return budget != nullptr ? budget->descriptors().limit() : 0;
        case TransportStat::peersCutLate:
            return load(mPeersCutLate);
    }
    return 0;
}

TransportStats transportStats() {
    return TransportCounters::get().snapshot();
}

}  // namespace android::hardware::details
