// The frame budget's shares: what one process and one uid may hold of the
// large frames' share while others wait, and what a frame alone may take.
#include <gtest/gtest.h>
#include <hidl/TransportLimits.h>

#include <utility>
#include <vector>

#include "frame/FrameBudget.h"

namespace zyltest {
namespace {

namespace wire = ::android::hardware::details;
using Grant = wire::FrameBudget::Grant;

constexpr size_t kMiB = size_t{1} << 20;
// 64 MiB: large frames share 60 MiB, of which a process may hold 15 and a uid 30.
constexpr size_t kBudgetBytes = 64 * kMiB;

// Processes 1 to 3 share uid 100, so their holdings add up against one uid's 30 MiB while each
// process has its own 15 MiB limit; the later holders have a uid each.
constexpr wire::BudgetHolder kProcess1{1, 100};
constexpr wire::BudgetHolder kProcess2{2, 100};
constexpr wire::BudgetHolder kProcess3{3, 100};
constexpr wire::BudgetHolder kOtherUid{4, 200};
constexpr wire::BudgetHolder kThirdUid{5, 300};
constexpr wire::BudgetHolder kFourthUid{6, 400};

struct ShareCase {
    const char* name;
    // Reserved before a waiter is announced, so the process and uid shares do not bind yet; the
    // entries together must still fit the 60 MiB large share, or the set-up fails.
    std::vector<std::pair<wire::BudgetHolder, size_t>> held;
    /** Another frame waits for room within its share. */
    bool othersWait;
    wire::BudgetHolder asker;
    size_t askedBytes;
    Grant expected;
};

// gtest finds this by argument-dependent lookup and prints the case's name in place of the
// struct's raw bytes.
void PrintTo(const ShareCase& c, std::ostream* out) {
    *out << c.name;
}

// The shares bind to the byte: with others waiting, a process at 15 MiB is refused one byte more,
// and so is a third process of a uid whose first two hold 15 + 15. With no one waiting the large
// share is the bound: 15 + 40 = 55 MiB fits in 60, 15 + 46 = 61 does not. That refusal is
// kOverShare because the asker is beyond its own quarter; the last asker holds nothing and wants
// one byte, so a full share (4 * 15 = 60) answers kNoRoom.
const ShareCase kShareCases[] = {
        {"a process up to its quarter while others wait",
         {{kProcess1, 10 * kMiB}},
         true,
         kProcess1,
         5 * kMiB,
         Grant::kGranted},
        {"a process past its quarter while others wait",
         {{kProcess1, 15 * kMiB}},
         true,
         kProcess1,
         1,
         Grant::kOverShare},
        {"a second process of a uid beside a process at its quarter",
         {{kProcess1, 15 * kMiB}},
         true,
         kProcess2,
         15 * kMiB,
         Grant::kGranted},
        {"a uid past its half while others wait",
         {{kProcess1, 15 * kMiB}, {kProcess2, 15 * kMiB}},
         true,
         kProcess3,
         1,
         Grant::kOverUidShare},
        {"another uid beside one at its half",
         {{kProcess1, 15 * kMiB}, {kProcess2, 15 * kMiB}},
         true,
         kOtherUid,
         15 * kMiB,
         Grant::kGranted},
        {"a lone frame past its share",
         {{kProcess1, 15 * kMiB}},
         false,
         kProcess1,
         40 * kMiB,
         Grant::kGranted},
        {"a lone frame past the large share",
         {{kProcess1, 15 * kMiB}},
         false,
         kProcess1,
         46 * kMiB,
         Grant::kOverShare},
        {"a frame within its share when the large share is full",
         {{kProcess1, 15 * kMiB},
          {kOtherUid, 15 * kMiB},
          {kThirdUid, 15 * kMiB},
          {kFourthUid, 15 * kMiB}},
         false,
         {7, 500},
         1,
         Grant::kNoRoom},
};

class FrameShareTest : public ::testing::TestWithParam<ShareCase> {};

TEST_P(FrameShareTest, GrantsWhatTheSharesAllow) {
    const ShareCase& c = GetParam();
    wire::FrameBudget budget(kBudgetBytes);
    for (const auto& [holder, bytes] : c.held) {
        ASSERT_EQ(budget.tryReserveLarge(holder, bytes, false), Grant::kGranted);
    }
    // Comes after the set-up reservations and is paired with stopWaiting at the end; from here on
    // the asker is held to its shares.
    if (c.othersWait) budget.startWaiting(true);
    const size_t before = budget.used();
    EXPECT_EQ(budget.tryReserveLarge(c.asker, c.askedBytes, false), c.expected);
    // A refused request must leave the totals as they were.
    const size_t taken = c.expected == Grant::kGranted ? c.askedBytes : 0;
    EXPECT_EQ(budget.used(), before + taken);
    // Counts the asker's own process alone: 10 + 5 = 15 MiB in the first case, but for kProcess2
    // beside kProcess1 just its own 15, though both have uid 100.
    size_t askerHeld = taken;
    for (const auto& [holder, bytes] : c.held) {
        if (holder.process == c.asker.process) askerHeld += bytes;
    }
    EXPECT_EQ(budget.heldByProcess(c.asker.process), askerHeld);
    if (c.othersWait) budget.stopWaiting(true);
}

INSTANTIATE_TEST_SUITE_P(Shares, FrameShareTest, ::testing::ValuesIn(kShareCases),
                         [](const auto& info) {
                             // gtest allows no spaces in a test name, so they are dropped; case
                             // names must still differ once only letters and digits are left.
                             std::string name;
                             for (const char* c = info.param.name; *c != '\0'; ++c) {
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             }
                             return name;
                         });

TEST(FrameBudgetTest, TheSmallFramesSixteenthStaysWhenLargeOnesFillTheirShare) {
    wire::FrameBudget budget(kBudgetBytes);
    const wire::BudgetHolder holders[] = {kProcess1, kOtherUid, kThirdUid, kFourthUid};
    for (const auto& holder : holders) {
        ASSERT_EQ(budget.tryReserveLarge(holder, 15 * kMiB, false), Grant::kGranted);
    }
    // 60 + 4 MiB is the whole budget: the last sixteenth goes to a frame whose size, the second
    // argument, is at most kSmallFrameBytes.
    EXPECT_TRUE(budget.tryReserve(4 * kMiB, wire::kSmallFrameBytes));
    EXPECT_FALSE(budget.tryReserve(4 * kMiB, wire::kSmallFrameBytes + 1));
}

TEST(FrameBudgetTest, AWaiterBeyondItsShareDoesNotHoldBackOthersBeyondTheirs) {
    wire::FrameBudget budget(kBudgetBytes);
    wire::BudgetCharge first(&budget, kProcess1);
    wire::BudgetCharge second(&budget, kProcess1);
    // Far beyond the process's 15 MiB, but granted as no one waits. The second charge's 30 would
    // then make 70 of 60 MiB.
    ASSERT_TRUE(first.grow(40 * kMiB, 64 * kMiB));
    // The large share is nearly full: the second waits, beyond its share.
    EXPECT_FALSE(second.grow(30 * kMiB, 64 * kMiB));
    EXPECT_TRUE(second.waiting());
    EXPECT_FALSE(second.waitingInShare());
    EXPECT_TRUE(budget.contended());
    // Nobody within their share waits: the first goes on beyond its share.
    EXPECT_TRUE(first.grow(10 * kMiB, 64 * kMiB));
    // Gives back 40 + 10 = 50 MiB; the second's wait ends when it asks again and is granted.
    first.reset();
    EXPECT_TRUE(second.grow(30 * kMiB, 64 * kMiB));
    EXPECT_FALSE(second.waiting());
    EXPECT_FALSE(budget.contended());
}

TEST(FrameBudgetTest, AWaiterWithinItsShareStopsOthersBeyondTheirsAndGoesFirst) {
    wire::FrameBudget budget(kBudgetBytes);
    wire::BudgetCharge greedy(&budget, kProcess1);
    ASSERT_TRUE(greedy.grow(58 * kMiB, 64 * kMiB));
    wire::BudgetCharge modest(&budget, kOtherUid);
    // 58 + 4 = 62 MiB is too much for the large share, yet 4 is within this process's quarter, so
    // the wait counts as one within its share.
    EXPECT_FALSE(modest.grow(4 * kMiB, 4 * kMiB));
    EXPECT_TRUE(modest.waitingInShare());
    // 59 of 60 MiB would fit; the waiter alone is the reason for the refusal.
    EXPECT_FALSE(greedy.grow(1 * kMiB, 64 * kMiB)) << "beyond its share while others wait";
    // Makes room for 50 + 4 = 54 MiB. The refused grow left the greedy charge waiting as well, but
    // beyond its share, so it does not hold the modest one back.
    greedy.shrinkTo(50 * kMiB);
    EXPECT_TRUE(modest.grow(4 * kMiB, 4 * kMiB));
    EXPECT_TRUE(greedy.waiting());
    // Gone with its charge, the greedy one waits no more.
    greedy = wire::BudgetCharge();
    EXPECT_FALSE(budget.contended());
    EXPECT_EQ(budget.used(), 4 * kMiB);
    EXPECT_EQ(budget.heldByProcess(kProcess1.process), 0u);
    EXPECT_EQ(budget.heldByUid(kOtherUid.uid), 4 * kMiB);
}

}  // namespace
}  // namespace zyltest

namespace zyltest {
namespace {

TEST(DescriptorSharesTest, FramesGetHalfOfWhatTheConnectionsLeaveAndAtLeastFourFrames) {
    struct Case {
        uint64_t openFileLimit;
        size_t maxConnections;
        size_t limit;
    };
    const Case cases[] = {
            {wire::descriptorsFor(4096), 4096, wire::kSpareFds / 2},
            {1024, 4096, 4 * wire::kMaxFrameFds},
            {65536, 4096, (65536 - 2 * 4096) / 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wire::DescriptorShares::limitFor(c.openFileLimit, c.maxConnections), c.limit)
                << c.openFileLimit << " descriptors, " << c.maxConnections << " connections";
    }
}

TEST(DescriptorSharesTest, AProcessAndAUidHoldNoMoreThanTheirSharesOthersStillGetRoom) {
    wire::DescriptorShares shares;
    shares.setLimit(128);
    const wire::BudgetHolder first = {1, 1000}, second = {2, 1000}, third = {3, 1000};
    const wire::BudgetHolder otherUser = {4, 2000};
    EXPECT_EQ(shares.reserveUpTo(first, 1000), 32u) << "a quarter for one process";
    EXPECT_EQ(shares.reserveUpTo(second, 1000), 32u);
    EXPECT_EQ(shares.reserveUpTo(third, 1000), 0u) << "half for one uid";
    EXPECT_EQ(shares.reserveUpTo(otherUser, 16), 16u) << "another uid is not held back";
    shares.release(first, 32);
    EXPECT_EQ(shares.reserveUpTo(third, 8), 8u);
    EXPECT_EQ(shares.heldByUid(1000), 40u);
    EXPECT_EQ(shares.held(), 56u);
}

TEST(DescriptorSharesTest, AShareAlwaysHoldsOneFramesFds) {
    wire::DescriptorShares shares;
    shares.setLimit(20);
    EXPECT_EQ(shares.reserveUpTo({1, 1000}, wire::kMaxFrameFds), wire::kMaxFrameFds);
}

}  // namespace
}  // namespace zyltest
