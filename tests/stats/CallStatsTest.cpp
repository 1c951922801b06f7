// The service's counters: exact under many threads at once, per method and
// per caller, and keeping the heaviest callers apart in a table of fixed size
// however many uids call and however many threads count.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "stats/CallStats.h"
#include "stats/CallerTable.h"

namespace {

namespace stats = ::vendor::tevo::hardware::zylvndhal::stats;
using stats::CallerFigures;
using stats::CallerTable;
using stats::CallStats;
using stats::Method;

TEST(CallStatsTest, CountsAreExactFromManyThreads) {
    CallStats counters;
    constexpr int kThreads = 8;
    constexpr int kCalls = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&counters, t] {
            for (int i = 0; i < kCalls; ++i) {
                const Method method = stats::kMethods[i % stats::kMethodCount];
                counters.recordCall(method, 10, i % 3 == 0, 1000 + i, 100 + t % 2);
                if (i % 4 == 0) counters.recordStored(100 + t % 2, 7);
            }
            counters.recordQueueMoved(5);
        });
    }
    for (std::thread& thread : threads) thread.join();
    const stats::CallFigures figures = counters.figures();
    uint64_t calls = 0;
    uint64_t failures = 0;
    for (Method method : stats::kMethods) {
        const stats::MethodFigures& m = figures.methods[stats::indexOf(method)];
        calls += m.calls;
        failures += m.failures;
        EXPECT_EQ(m.bytesIn, m.calls * 10) << stats::methodName(method);
        EXPECT_EQ(m.latency.count, m.calls);
    }
    EXPECT_EQ(calls, uint64_t{kThreads} * kCalls);
    EXPECT_EQ(failures, uint64_t{kThreads} * ((kCalls + 2) / 3));
    ASSERT_EQ(figures.callers.size(), 2u);
    uint64_t stored = 0;
    for (const CallerFigures& caller : figures.callers) {
        EXPECT_EQ(caller.calls, uint64_t{kThreads / 2} * kCalls) << caller.uid;
        EXPECT_EQ(caller.failures, uint64_t{kThreads / 2} * ((kCalls + 2) / 3)) << caller.uid;
        EXPECT_EQ(caller.latency.count, caller.calls) << caller.uid;
        stored += caller.bytesStored;
    }
    EXPECT_EQ(stored, uint64_t{kThreads} * (kCalls / 4) * 7);
    EXPECT_EQ(figures.queueBytesMoved, uint64_t{kThreads} * 5);
}

TEST(CallStatsTest, MethodNamesAreTheInterfaces) {
    const char* names[] = {"update_vendor_dropbox",
                           "write_data_to_vendor_dropbox",
                           "configure",
                           "request_read",
                           "update_property",
                           "get_vnd_data",
                           "set_vnd_data"};
    for (Method method : stats::kMethods) {
        EXPECT_STREQ(stats::methodName(method), names[stats::indexOf(method)]);
        // Transaction codes start at 1 while the table index starts at 0, hence the + 1.
        // Reordering the methods would change both.
        EXPECT_EQ(stats::wireCode(method), stats::indexOf(method) + 1);
    }
}

uint64_t callsOf(const std::vector<CallerFigures>& callers) {
    uint64_t calls = 0;
    for (const CallerFigures& caller : callers) calls += caller.calls;
    return calls;
}

// Many one-call uids first, then one heavy uid: the heavy one leads, the
// rest are summed as others, and no call is lost; as many uids and calls
// spread over many threads give the same, in a table of the same size.
TEST(CallStatsTest, TheHeaviestCallerIsListedFirstAfterManyLightOnes) {
    struct Case {
        const char* name;
        int threads;
    };
    for (const Case& c : {Case{"one thread", 1}, Case{"sixteen threads", 16}}) {
        SCOPED_TRACE(c.name);
        CallStats counters;
        constexpr uid_t kLightUids = 800;
        constexpr uid_t kHeavy = 5000;
        constexpr uint64_t kHeavyCalls = 1000;
        std::vector<std::thread> threads;
        for (int t = 0; t < c.threads; ++t) {
            threads.emplace_back([&counters, &c, t] {
                for (uid_t uid = t; uid < kLightUids; uid += c.threads) {
                    counters.recordCall(Method::kConfigure, 0, false, 100, 10000 + uid);
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
        threads.clear();
        for (int t = 0; t < c.threads; ++t) {
            threads.emplace_back([&counters, &c, t] {
                for (uint64_t i = t; i < kHeavyCalls; i += c.threads) {
                    counters.recordCall(Method::kConfigure, 0, i % 10 == 0, 100, kHeavy);
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
        const std::vector<CallerFigures> callers = counters.figures().callers;
        ASSERT_EQ(callers.size(), CallStats::kShownCallers + 1);
        EXPECT_EQ(callers.front().uid, kHeavy);
        EXPECT_EQ(callers.front().calls, kHeavyCalls);
        EXPECT_EQ(callers.front().failures, kHeavyCalls / 10);
        EXPECT_EQ(callers.back().uid, stats::kOtherCallers);
        EXPECT_EQ(callsOf(callers), kLightUids + kHeavyCalls);
    }
}

TEST(CallStatsTest, ACallersP99IsItsOwn) {
    CallStats counters;
    for (int i = 0; i < 99; ++i) counters.recordCall(Method::kConfigure, 0, false, 1000, 7);
    counters.recordCall(Method::kConfigure, 0, true, 1000000, 7);
    for (int i = 0; i < 50; ++i) counters.recordCall(Method::kConfigure, 0, false, 500000, 8);
    const std::vector<CallerFigures> callers = counters.figures().callers;
    ASSERT_EQ(callers.size(), 2u);
    EXPECT_EQ(callers[0].uid, 7);
    EXPECT_EQ(callers[0].failures, 1u);
    // A bucket's bound is at most an eighth above the value.
    EXPECT_GE(callers[0].latency.p99Ns, 1000u);
    EXPECT_LE(callers[0].latency.p99Ns, 1125u);
    EXPECT_EQ(callers[0].latency.maxNs, 1000000u);
    EXPECT_EQ(callers[1].uid, 8);
    EXPECT_GE(callers[1].latency.p50Ns, 500000u);
}

// A new uid takes the slot with the fewest calls, whose figures go to the
// others; a uid that stored before its call ended keeps its bytes.
TEST(CallerTableTest, ANewUidReplacesTheLightestSlot) {
    CallerTable table;
    for (uid_t uid = 0; uid < CallerTable::kSlots; ++uid) {
        const int calls = uid == 3 ? 1 : 2;
        for (int i = 0; i < calls; ++i) table.countCall(uid, false, 10);
    }
    table.countStored(9999, 5);
    table.countCall(9999, true, 10);
    const std::vector<stats::CallerCounts> callers = table.callers();
    ASSERT_EQ(callers.size(), CallerTable::kSlots + 1);
    uint64_t calls = 0;
    bool sawNew = false;
    for (const stats::CallerCounts& caller : callers) {
        EXPECT_NE(caller.uid, 3) << "the lightest uid gave up its slot";
        calls += caller.calls;
        if (caller.uid != 9999) continue;
        sawNew = true;
        EXPECT_EQ(caller.calls, 1u);
        EXPECT_EQ(caller.failures, 1u);
        EXPECT_EQ(caller.bytesStored, 5u);
    }
    EXPECT_TRUE(sawNew);
    EXPECT_EQ(callers.back().uid, stats::kOtherCallers);
    EXPECT_EQ(callers.back().calls, 1u);
    EXPECT_EQ(callers.back().latency[stats::LatencyHistogram::bucketOf(10)], 1u);
    EXPECT_EQ(calls, 2 * CallerTable::kSlots);
}

TEST(CallerTableTest, ConcurrentFirstCallsOfOneUidShareASlot) {
    for (int round = 0; round < 50; ++round) {
        CallerTable table;
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&table] { table.countCall(4242, false, 10); });
        }
        for (std::thread& thread : threads) thread.join();
        const std::vector<stats::CallerCounts> callers = table.callers();
        ASSERT_EQ(callers.size(), 1u);
        EXPECT_EQ(callers[0].calls, 8u);
    }
}

}  // namespace
