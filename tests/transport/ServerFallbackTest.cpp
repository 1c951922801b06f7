// What the serving side does when the kernel refuses a socket option or the
// re-arm of its sweep timer: it says so once and keeps its deadlines.
#include <android/log.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "server/LingerTimeout.h"
#include "server/SweepSchedule.h"

namespace {

namespace wire = ::android::hardware::details;

constexpr char kTransportTag[] = "HidlTransport";
constexpr int64_t kIntervalMs = 250;

std::vector<zyltest::LogLine> transportLines(const zyltest::LogCapture& log) {
    std::vector<zyltest::LogLine> lines;
    for (const zyltest::LogLine& line : log.lines()) {
        if (line.tag == kTransportTag) lines.push_back(line);
    }
    return lines;
}

TEST(LingerTimeoutTest, ASocketIsBoundSoThatAnIdlePeerReleasesTheThread) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    zyltest::LogCapture log;
    EXPECT_TRUE(wire::boundLinger(pair[0], 2000, "svc"));
    timeval set = {};
    socklen_t size = sizeof(set);
    ASSERT_EQ(getsockopt(pair[0], SOL_SOCKET, SO_RCVTIMEO, &set, &size), 0);
    // The kernel rounds up to its tick; zero would mean no bound at all.
    EXPECT_EQ(set.tv_sec, 0);
    EXPECT_GT(set.tv_usec, 0);
    // Nothing to read: the wait ends by the timeout, not by a peer.
    char byte;
    EXPECT_EQ(recv(pair[0], &byte, 1, 0), -1);
    EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK);
    EXPECT_TRUE(transportLines(log).empty());
    close(pair[0]);
    close(pair[1]);
}

TEST(LingerTimeoutTest, ARefusedBoundIsLoggedAndTheConnectionIsNotWaitedOn) {
    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    zyltest::LogCapture log;
    // Not a socket: setsockopt fails as it would on a socket the kernel refuses.
    EXPECT_FALSE(wire::boundLinger(pipeFds[0], 2000, "svc"));
    const std::vector<zyltest::LogLine> lines = transportLines(log);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].priority, ANDROID_LOG_WARN);
    EXPECT_NE(lines[0].message.find("svc: "), std::string::npos) << lines[0].message;
    EXPECT_NE(lines[0].message.find("SO_RCVTIMEO: Socket operation on non-socket"),
              std::string::npos)
            << lines[0].message;
    close(pipeFds[0]);
    close(pipeFds[1]);
}

struct RearmCase {
    const char* name;
    std::vector<bool> rearms;  // the outcome of each re-arm in turn
    int waitMs;                // the control set's wait after the last
    std::vector<int> priorities;
};

class SweepScheduleTest : public ::testing::TestWithParam<RearmCase> {};

TEST_P(SweepScheduleTest, WaitsOneIntervalWhileTheTimerIsOutAndSaysSoOnce) {
    const RearmCase& c = GetParam();
    zyltest::LogCapture log;
    wire::SweepSchedule schedule(kIntervalMs);
    for (bool armed : c.rearms) schedule.rearmed(armed, armed ? 0 : ENOMEM);
    EXPECT_EQ(schedule.waitMs(), c.waitMs);
    EXPECT_EQ(schedule.sweepOnTimeout(), c.waitMs != -1);
    std::vector<int> priorities;
    for (const zyltest::LogLine& line : transportLines(log)) priorities.push_back(line.priority);
    EXPECT_EQ(priorities, c.priorities);
    for (const zyltest::LogLine& line : transportLines(log)) {
        if (line.priority == ANDROID_LOG_ERROR) {
            EXPECT_NE(line.message.find("Cannot allocate memory"), std::string::npos);
            EXPECT_NE(line.message.find("every 250 ms"), std::string::npos) << line.message;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
        Rearms, SweepScheduleTest,
        ::testing::Values(
                RearmCase{"armed", {true, true}, -1, {}},
                RearmCase{"fails", {true, false}, kIntervalMs, {ANDROID_LOG_ERROR}},
                RearmCase{"keepsFailing", {false, false, false}, kIntervalMs, {ANDROID_LOG_ERROR}},
                RearmCase{"recovers",
                          {false, false, true},
                          -1,
                          {ANDROID_LOG_ERROR, ANDROID_LOG_INFO}},
                RearmCase{"failsAgain",
                          {false, true, false},
                          kIntervalMs,
                          {ANDROID_LOG_ERROR, ANDROID_LOG_INFO, ANDROID_LOG_ERROR}}),
        [](const ::testing::TestParamInfo<RearmCase>& info) { return info.param.name; });

}  // namespace
