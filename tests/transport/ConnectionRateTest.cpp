// The accepting thread's share per uid of new connections, and its rest
// while one uid goes on beyond it: a uid over its rate is refused, never
// another, and the table of uids stays within its slots however many uids
// connect.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "server/AcceptPacing.h"
#include "server/ConnectionRate.h"

namespace {

using ::android::hardware::details::AcceptPacing;
using ::android::hardware::details::ConnectionRate;
using ::android::hardware::details::Listener;

constexpr int64_t kMs = 1000000;
constexpr int64_t kSecond = 1000 * kMs;
constexpr uint64_t kPerSecond = 10;
constexpr uint64_t kBurst = 4;

ConnectionRate rate() {
    ConnectionRate made;
    made.setRate(kPerSecond, kBurst);
    return made;
}

// How many of count connections of uid at nowNs the rate lets through.
int admitted(ConnectionRate* rate, uid_t uid, int count, int64_t nowNs) {
    int through = 0;
    for (int i = 0; i < count; ++i) through += rate->charge(uid, nowNs) ? 1 : 0;
    return through;
}

TEST(ConnectionRateTest, AUidGetsItsBurstThenItsRate) {
    ConnectionRate shares = rate();
    const int64_t start = 5 * kSecond;
    EXPECT_EQ(admitted(&shares, 1000, 10, start), static_cast<int>(kBurst));
    // One interval later one more, and no second.
    EXPECT_EQ(admitted(&shares, 1000, 10, start + kSecond / kPerSecond), 1);
    // After a pause long enough the burst is whole again, never more.
    EXPECT_EQ(admitted(&shares, 1000, 10, start + 10 * kSecond), static_cast<int>(kBurst));
}

TEST(ConnectionRateTest, AUidOverItsShareLeavesAnotherUidsWhole) {
    ConnectionRate shares = rate();
    // One uid keeps trying at every millisecond for a second.
    int flooder = 0;
    for (int64_t t = 0; t < kSecond; t += kMs) flooder += admitted(&shares, 4321, 10, t);
    EXPECT_LE(flooder, static_cast<int>(kBurst + kPerSecond));
    EXPECT_EQ(admitted(&shares, 1000, 10, kSecond), static_cast<int>(kBurst));
}

TEST(ConnectionRateTest, UidsBeyondTheSlotsShareOneBucketAndTheOthersKeepTheirs) {
    ConnectionRate shares = rate();
    const int64_t now = kSecond;
    // Every slot taken by a uid that used its burst.
    for (uid_t uid = 0; uid < ConnectionRate::kUidSlots; ++uid) {
        ASSERT_EQ(admitted(&shares, uid, static_cast<int>(kBurst), now), static_cast<int>(kBurst));
    }
    // Newcomers share one burst between them, whichever uid asks.
    int newcomers = 0;
    for (uid_t uid = 10000; uid < 10100; ++uid) newcomers += admitted(&shares, uid, 1, now);
    EXPECT_EQ(newcomers, static_cast<int>(kBurst));
    // A uid in its slot is still charged to its own bucket, not to theirs.
    EXPECT_EQ(admitted(&shares, 7, 1, now), 0);
    EXPECT_EQ(admitted(&shares, 7, 1, now + kSecond / kPerSecond), 1);

    // Once a slot's bucket is full again, the slot is free: a newcomer gets a whole burst.
    const int64_t later = now + 10 * kSecond;
    for (uid_t uid = 1; uid < ConnectionRate::kUidSlots; ++uid) {
        ASSERT_EQ(admitted(&shares, uid, static_cast<int>(kBurst), later),
                  static_cast<int>(kBurst));
    }
    EXPECT_EQ(admitted(&shares, 20000, 10, later), static_cast<int>(kBurst));
}

TEST(ConnectionRateTest, ManyUidsTogetherGetNoMoreThanTheSlotsAndTheSharedBucket) {
    ConnectionRate shares = rate();
    // 1000 uids, each trying every 10 ms for 2 s.
    int through = 0;
    for (int64_t t = 0; t < 2 * kSecond; t += 10 * kMs) {
        for (uid_t uid = 0; uid < 1000; ++uid) through += admitted(&shares, uid, 1, t);
    }
    const int most = static_cast<int>((ConnectionRate::kUidSlots + 1) * (kBurst + 2 * kPerSecond));
    EXPECT_LE(through, most);
    EXPECT_GT(through, 0);
}

TEST(AcceptPacingTest, ARestLastsFourTimesTheBatchAndAtLeastItsMinimum) {
    struct Case {
        int64_t busyNs;
        int64_t restNs;
    };
    const std::vector<Case> cases = {
            {0, AcceptPacing::kMinRestNs},
            {AcceptPacing::kMinRestNs / 8, AcceptPacing::kMinRestNs},
            {2 * kMs, 8 * kMs},
    };
    for (const Case& c : cases) {
        AcceptPacing pacing;
        Listener resting;
        Listener* listener = &resting;
        const int64_t now = 100 * kSecond;
        pacing.rest(listener, now, c.busyNs);
        EXPECT_EQ(pacing.waitMs(now), static_cast<int>((c.restNs + kMs - 1) / kMs)) << c.busyNs;
        EXPECT_TRUE(pacing.takeRested(now + c.restNs - 1).empty()) << c.busyNs;
        EXPECT_EQ(pacing.takeRested(now + c.restNs), std::vector<Listener*>{listener});
        EXPECT_EQ(pacing.waitMs(now + c.restNs), -1);
    }
}

}  // namespace
