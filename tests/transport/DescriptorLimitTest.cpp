// The serving process owns its open file limit: the transport leaves the
// limit as it finds it and warns when it cannot hold the connections allowed.
#include <gtest/gtest.h>
#include <hidl/HidlTransportSupport.h>
#include <hidl/SocketTransport.h>
#include <sys/resource.h>

#include <string>

#include "EchoZylvndhal.h"
#include "LogCapture.h"
#include "ServiceProcess.h"

namespace {

using ::android::sp;
using ::vendor::tevo::hardware::zylvndhal::V1_0::IZylvndhal;
namespace wire = ::android::hardware::details;

// One row of the table at the end of the file: the connection limit to set, the soft open file
// limit to run under, and whether a warning must follow.
struct LimitCase {
    const char* name;
    size_t maxConnections;
    rlim_t softLimit;
    bool warned;
};

class DescriptorLimitTest : public ::testing::TestWithParam<LimitCase> {};

// Exit codes of the serving child.
enum : int { kAsExpected = 0, kNoLimit = 10, kNotServed, kLimitChanged, kWarning, kNoWarning };

TEST_P(DescriptorLimitTest, TheTransportLeavesTheLimitAndWarnsWhenItFallsShort) {
    const LimitCase& c = GetParam();
    zyltest::useTestSocketDir();
    // Both the open file limit and the server limits belong to the whole process, so they are
    // changed in a forked child and the test process keeps its own.
    const pid_t child = zyltest::forkClient([&c] {
        rlimit limit = {};
        // A soft limit cannot exceed the hard one, so a host with a lower hard limit ends here
        // with kNoLimit.
        if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_max < c.softLimit) return kNoLimit;
        limit.rlim_cur = c.softLimit;
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return kNoLimit;
        // The limits and the log capture are in place before registration, since the warning is
        // looked for among the lines captured by the time it returns.
        wire::ServerLimits limits;
        limits.maxConnections = c.maxConnections;
        wire::setServerLimits(limits);
        zyltest::LogCapture log;
        sp<IZylvndhal> object = new zyltest::EchoZylvndhal(zyltest::HoldPoint("/tmp/hold"));
        if (object->registerAsService("fd-limit") != ::android::OK) return kNotServed;
        rlimit after = {};
        if (getrlimit(RLIMIT_NOFILE, &after) != 0 || after.rlim_cur != c.softLimit) {
            return kLimitChanged;
        }
        // Both numbers in the text come from the case, so a warning about other limits does not
        // count.
        const std::string expected =
                "the open file limit (" + std::to_string(c.softLimit) + ") is below the " +
                std::to_string(wire::descriptorsFor(c.maxConnections)) + " descriptors that " +
                std::to_string(c.maxConnections) + " connections need";
        bool warned = false;
        for (const zyltest::LogLine& line : log.lines()) {
            warned = warned || (line.priority == ANDROID_LOG_WARN &&
                                line.message.find(expected) != std::string::npos);
        }
        if (warned != c.warned) return c.warned ? kNoWarning : kWarning;
        return kAsExpected;
    });
    EXPECT_EQ(zyltest::waitClient(child), kAsExpected);
}

// "short" allows 4096 connections with 1024 descriptors, so the warning is due; "enough" allows
// 100 with the same 1024, so a warning fails the case with kWarning.
INSTANTIATE_TEST_SUITE_P(Limits, DescriptorLimitTest,
                         ::testing::Values(LimitCase{"short", 4096, 1024, true},
                                           LimitCase{"enough", 100, 1024, false}),
                         [](const ::testing::TestParamInfo<LimitCase>& info) {
                             return info.param.name;
                         });

}  // namespace
