// The service's counters: exact under many threads at once, per method and
// per caller, and bounded in the callers they keep apart.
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

// Each expected figure follows from the loop's arithmetic, so a single lost or doubled update
// under contention fails the test. The 8 threads make 160000 calls in all.
TEST(CallStatsTest, CountsAreExactFromManyThreads) {
    CallStats counters;
    constexpr int kThreads = 8;
    constexpr int kCalls = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&counters, t] {
            for (int i = 0; i < kCalls; ++i) {
                const Method method = stats::kMethods[i % stats::kMethodCount];
                // The index picks the method, so calls spread over all of them. Even threads use
                // uid 100 and odd ones 101, which gives each uid four threads and 80000 calls.
                counters.recordCall(method, 10, i % 3 == 0, 1000 + i, 100 + t % 2);
                if (i % 4 == 0) counters.recordStored(100 + t % 2, 7);
            }
            counters.recordQueueMoved(5);
        });
    }
    // The figures are read only after all writers are done; until then the counters may still
    // move.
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
    // Every third i from 0 on fails: (20000 + 2) / 3 gives 6667 for a thread, 53336 for all eight.
    // The + 2 rounds up, because i = 0 counts too.
    EXPECT_EQ(failures, uint64_t{kThreads} * ((kCalls + 2) / 3));
    ASSERT_EQ(figures.callers.size(), 2u);
    uint64_t stored = 0;
    for (const CallerFigures& caller : figures.callers) {
        EXPECT_EQ(caller.calls, uint64_t{kThreads / 2} * kCalls) << caller.uid;
        stored += caller.bytesStored;
    }
    // A quarter of each thread's calls store 7 bytes: 8 * 5000 * 7 = 280000 over both uids.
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

TEST(CallerTableTest, CallersBeyondTheSlotsAreCountedTogether) {
    CallerTable table;
    const uid_t extra = 5;
    // The first kSlots uids each take a slot of their own; the 5 after them find the table full
    // and are added up in one shared entry.
    for (uid_t uid = 0; uid < CallerTable::kSlots + extra; ++uid) {
        table.countCall(uid * 1000);
        table.countStored(uid * 1000, 3);
    }
    // Uid 0 took a slot in the first turn, so this call must go there although the table is full.
    // Were it counted with the others, their figure would be 6 and not 5.
    table.countCall(0);
    const std::vector<CallerFigures> callers = table.callers();
    ASSERT_EQ(callers.size(), CallerTable::kSlots + 1);
    EXPECT_EQ(callers.back().uid, stats::kOtherCallers);
    EXPECT_EQ(callers.back().calls, extra);
    EXPECT_EQ(callers.back().bytesStored, extra * 3);
    uint64_t calls = 0;
    for (const CallerFigures& caller : callers) calls += caller.calls;
    EXPECT_EQ(calls, CallerTable::kSlots + extra + 1);
}

// Threads that meet an unknown uid together may each try to claim a slot for it. A table can show
// that race only on its first calls, so each of the 50 rounds starts with a new one.
TEST(CallerTableTest, ConcurrentFirstCallsOfOneUidShareASlot) {
    for (int round = 0; round < 50; ++round) {
        CallerTable table;
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) threads.emplace_back([&table] { table.countCall(4242); });
        for (std::thread& thread : threads) thread.join();
        const std::vector<CallerFigures> callers = table.callers();
        ASSERT_EQ(callers.size(), 1u);
        EXPECT_EQ(callers[0].calls, 8u);
    }
}

}  // namespace
