// The bound on log lines about peers: what shows, what is dropped, and the
// line that counts the dropped ones when the interval ends.
#include <gtest/gtest.h>
#include <posix/LogRateLimit.h>

#include <string>
#include <vector>

namespace {

using zylvndhal::posix::LogPeer;
using zylvndhal::posix::LogRateLimit;

// Lives outside the fixture because keep is a plain function with no object to write into.
std::vector<std::string>& written() {
    static std::vector<std::string> lines;
    return lines;
}

void keep(const char* line) {
    written().push_back(line);
}

constexpr int64_t kStart = 1000000000;
// The first moment at which an interval begun at kStart is over; one nanosecond earlier a flush
// still writes nothing.
constexpr int64_t kAfterInterval = kStart + LogRateLimit::kIntervalNs;
const LogPeer kNoisy{11, 11, 1000};
const LogPeer kOther{22, 22, 1001};

class LogRateLimitTest : public testing::Test {
  protected:
    // The lines outlive each test, so they are cleared before the next; the limiter itself is new
    // with each fixture.
    void SetUp() override { written().clear(); }

    // How many of count lines about peer show, all at nowNs.
    unsigned shown(const LogPeer& peer, unsigned count, int64_t nowNs) {
        unsigned admitted = 0;
        // Goes on asking after a refusal, since each refused line has to enter the dropped count.
        for (unsigned i = 0; i < count; ++i) admitted += mLimit.admitAt(peer, nowNs) ? 1 : 0;
        return admitted;
    }

    LogRateLimit mLimit{"closing connections", keep};
};

TEST_F(LogRateLimitTest, OnePeerShowsItsBurstThenIsCountedOnce) {
    EXPECT_EQ(shown(kNoisy, 1000, kStart), LogRateLimit::kBurstPerPeer);
    EXPECT_TRUE(written().empty()) << "nothing is counted before the interval ends";
    mLimit.flushAt(kAfterInterval - 1);
    EXPECT_TRUE(written().empty());
    mLimit.flushAt(kAfterInterval);
    ASSERT_EQ(written().size(), 1u);
    // Only one peer logged, so the total and that peer's share are the same number.
    const unsigned dropped = 1000 - LogRateLimit::kBurstPerPeer;
    EXPECT_EQ(written()[0], "closing connections: " + std::to_string(dropped) +
                                    " lines dropped in the last 5 s, " + std::to_string(dropped) +
                                    " of them about pid 11 (uid 1000)");
    // A new interval: the peer's first line shows at once again.
    EXPECT_TRUE(mLimit.admitAt(kNoisy, kAfterInterval + 1));
    mLimit.flushAt(kAfterInterval * 3);
    EXPECT_EQ(written().size(), 1u) << "an interval that dropped nothing writes no count";
}

TEST_F(LogRateLimitTest, ANoisyPeerDoesNotHideAnotherPeersFirstLine) {
    shown(kNoisy, 1000, kStart);
    EXPECT_TRUE(mLimit.admitAt(kOther, kStart + 1));
}

TEST_F(LogRateLimitTest, ManyPeersTogetherShowNoMoreThanTheBurst) {
    unsigned admitted = 0;
    // 1000 peers with 5 lines each offer 5000 lines at one instant, so the bound shared by all
    // peers decides, and the rest are counted as dropped.
    for (uint64_t pid = 1; pid <= 1000; ++pid) {
        admitted += shown({pid, static_cast<pid_t>(pid), 1000}, 5, kStart);
    }
    EXPECT_EQ(admitted, LogRateLimit::kBurst);
    mLimit.flushAt(kAfterInterval);
    ASSERT_EQ(written().size(), 1u);
    // rfind from position 0 tests for a prefix; which peer the rest of the line names is left
    // open.
    EXPECT_EQ(written()[0].rfind(
                      "closing connections: " + std::to_string(5000 - LogRateLimit::kBurst) +
                              " lines dropped in the last 5 s",
                      0),
              0u)
            << written()[0];
}

TEST_F(LogRateLimitTest, TheCountComesBeforeTheNextIntervalsFirstLine) {
    // Ten lines exceed one peer's burst, so the interval has drops to report when kOther's line
    // ends it.
    shown(kNoisy, 10, kStart);
    EXPECT_TRUE(mLimit.admitAt(kOther, kAfterInterval));
    ASSERT_EQ(written().size(), 1u) << "admit() ends the interval as flush() does";
}

}  // namespace
