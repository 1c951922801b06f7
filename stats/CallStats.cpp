#include "CallStats.h"

#include <posix/NoDestructor.h>

namespace vendor::tevo::hardware::zylvndhal::stats {

CallStats& CallStats::get() {
    static ::zylvndhal::posix::NoDestructor<CallStats> stats;
    return *stats;
}

void CallStats::recordCall(Method method, uint64_t bytesIn, bool failed, uint64_t latencyNs,
                           uid_t uid) {
    MethodCounters& counters = mMethods[indexOf(method)];
    counters.calls.fetch_add(1, std::memory_order_relaxed);
    if (failed) counters.failures.fetch_add(1, std::memory_order_relaxed);
    if (bytesIn != 0) counters.bytesIn.fetch_add(bytesIn, std::memory_order_relaxed);
    counters.latency.record(latencyNs);
    mCallers.countCall(uid);
}

void CallStats::recordStored(uid_t uid, uint64_t bytes) {
    mCallers.countStored(uid, bytes);
}

void CallStats::recordQueueMoved(uint64_t bytes) {
    mQueueBytesMoved.fetch_add(bytes, std::memory_order_relaxed);
}

CallFigures CallStats::figures() const {
    CallFigures figures;
    for (Method method : kMethods) {
        const MethodCounters& counters = mMethods[indexOf(method)];
        MethodFigures& out = figures.methods[indexOf(method)];
        out.calls = counters.calls.load(std::memory_order_relaxed);
        out.failures = counters.failures.load(std::memory_order_relaxed);
        out.bytesIn = counters.bytesIn.load(std::memory_order_relaxed);
        out.latency = counters.latency.summary();
    }
    figures.callers = mCallers.callers();
    figures.queueBytesMoved = mQueueBytesMoved.load(std::memory_order_relaxed);
    return figures;
}

}  // namespace vendor::tevo::hardware::zylvndhal::stats
