#include "CallStats.h"

#include <posix/NoDestructor.h>

#include <algorithm>
#include <map>

namespace vendor::tevo::hardware::zylvndhal::stats {

namespace {

CallerFigures shown(const CallerCounts& counts) {
    return {counts.uid, counts.calls, counts.failures, counts.bytesStored,
            LatencyHistogram::summarize(counts.latency, counts.maxNs)};
}

// Every shard's callers added up by uid: the kShownCallers with the most
// calls, then all the others together.
std::vector<CallerFigures> heaviestCallers(const std::vector<CallerCounts>& counted) {
    std::map<int64_t, CallerCounts> byUid;
    CallerCounts others;
    others.uid = kOtherCallers;
    for (const CallerCounts& caller : counted) {
        if (caller.uid == kOtherCallers) {
            others.add(caller);
            continue;
        }
        CallerCounts& sum = byUid[caller.uid];
        sum.uid = caller.uid;
        sum.add(caller);
    }
    std::vector<const CallerCounts*> order;
    for (const auto& [uid, caller] : byUid) order.push_back(&caller);
    std::stable_sort(order.begin(), order.end(), [](const CallerCounts* a, const CallerCounts* b) {
        return a->calls > b->calls;
    });
    std::vector<CallerFigures> callers;
    for (size_t i = 0; i < order.size(); ++i) {
        if (i < CallStats::kShownCallers) {
            callers.push_back(shown(*order[i]));
        } else {
            others.add(*order[i]);
        }
    }
    if (others.calls != 0 || others.bytesStored != 0) callers.push_back(shown(others));
    return callers;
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
    own.callers.countCall(uid, failed, latencyNs);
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
        out.latency = LatencyHistogram::summarize(buckets, maxNs);
        out.buckets = buckets;
    }
    std::vector<CallerCounts> callers;
    for (const Shard& shard : mShards) {
        const std::vector<CallerCounts> own = shard.callers.callers();
        callers.insert(callers.end(), own.begin(), own.end());
        figures.queueBytesMoved += shard.queueBytesMoved.load(std::memory_order_relaxed);
    }
    figures.callers = heaviestCallers(callers);
    return figures;
}

}  // namespace vendor::tevo::hardware::zylvndhal::stats
