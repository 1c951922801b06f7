/*
 * Counts calls into eight shards and adds them up only when the figures are read. A thread stays
 * on one shard while it uses the same set, so threads calling at once mostly write to different
 * cache lines. Every counter is atomic but the set is not read as a whole, so figures taken during
 * a call may include its count and not yet its latency.
 */
#include "CallStats.h"

#include <posix/NoDestructor.h>

#include <utility>

namespace vendor::tevo::hardware::zylvndhal::stats {

namespace {

// One caller's figures from every shard, in the order the callers were first seen.
void addCaller(std::vector<CallerFigures>* callers, const CallerFigures& caller) {
    // The same uid may appear in several shards: 3 calls in one and 2 in another become one entry
    // with 5. The kOtherCallers entries merge the same way.
    for (CallerFigures& known : *callers) {
        if (known.uid == caller.uid) {
            known.calls += caller.calls;
            known.bytesStored += caller.bytesStored;
            return;
        }
    }
    callers->push_back(caller);
}

}  // namespace

CallStats& CallStats::get() {
    static ::zylvndhal::posix::NoDestructor<CallStats> stats;
    return *stats;
}

CallStats::Shard& CallStats::shard() {
    // Per thread and per set: tests make sets of their own beside the process's.
    thread_local const CallStats* owner = nullptr;
    thread_local size_t index = 0;
    // Only the last set used is remembered, so a thread that alternates between sets draws a new
    // shard at each switch. Shards are handed out in turn: the ninth draw has index 8 % 8 = 0 and
    // shares the first shard.
    if (owner != this) {
        owner = this;
        index = mNextShard.fetch_add(1, std::memory_order_relaxed) % kShards;
    }
    return mShards[index];
}

void CallStats::recordCall(Method method, uint64_t bytesIn, bool failed, uint64_t latencyNs,
                           uid_t uid) {
    Shard& own = shard();
    MethodCounters& counters = own.methods[indexOf(method)];
    counters.calls.fetch_add(1, std::memory_order_relaxed);
    if (failed) counters.failures.fetch_add(1, std::memory_order_relaxed);
    if (bytesIn != 0) counters.bytesIn.fetch_add(bytesIn, std::memory_order_relaxed);
    counters.latency.record(latencyNs);
    own.callers.countCall(uid);
}

// Adds bytes only; the call itself is counted by recordCall(), so the two can be made in either
// order.
void CallStats::recordStored(uid_t uid, uint64_t bytes) {
    shard().callers.countStored(uid, bytes);
}

void CallStats::recordQueueMoved(uint64_t bytes) {
    shard().queueBytesMoved.fetch_add(bytes, std::memory_order_relaxed);
}

CallFigures CallStats::figures() const {
    CallFigures figures;
    for (Method method : kMethods) {
        MethodFigures& out = figures.methods[indexOf(method)];
        LatencyHistogram::Counts buckets{};
        uint64_t maxNs = 0;
        for (const Shard& shard : mShards) {
            const MethodCounters& counters = shard.methods[indexOf(method)];
            out.calls += counters.calls.load(std::memory_order_relaxed);
            out.failures += counters.failures.load(std::memory_order_relaxed);
            out.bytesIn += counters.bytesIn.load(std::memory_order_relaxed);
            counters.latency.addTo(&buckets, &maxNs);
        }
        // Summarised once, after the buckets of all shards are added, because percentiles of
        // separate shards cannot be combined afterwards.
        out.latency = LatencyHistogram::summarize(buckets, maxNs);
    }
    for (const Shard& shard : mShards) {
        for (const CallerFigures& caller : shard.callers.callers()) {
            addCaller(&figures.callers, caller);
        }
        figures.queueBytesMoved += shard.queueBytesMoved.load(std::memory_order_relaxed);
    }
    // The callers the shards could not keep apart go last.
    for (size_t i = 0; i + 1 < figures.callers.size(); ++i) {
        // After merging there is at most one such entry. The swap moves the former last caller
        // into its place: uids 1000, -1, 2000, 1041 become 1000, 1041, 2000, -1.
        if (figures.callers[i].uid == kOtherCallers) {
            std::swap(figures.callers[i], figures.callers.back());
            break;
        }
    }
    return figures;
}

}  // namespace vendor::tevo::hardware::zylvndhal::stats
