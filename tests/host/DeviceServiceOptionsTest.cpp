// The service's command line as the device build makes it: with the
// device's transport, the socket transport's options and rules are gone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ServiceCommandLine.h"
#include "ServiceOptions.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::vendor::tevo::hardware::zylvndhal::host::ServiceOptions;
using ::vendor::tevo::hardware::zylvndhal::host::serviceUsage;

constexpr auto& parse = zyltest::parseServiceCommandLine;

TEST(DeviceServiceOptionsTest, TakesNoLimitOptions) {
    // Each option carries a plausible value, so the refusal concerns the option and not its
    // number.
    for (const char* option :
         {"--max-connections=8", "--max-connections-per-process=2", "--frame-budget-mib=100"}) {
        // Fresh for each option, so an error text left by the previous one cannot satisfy the
        // check.
        ServiceOptions options;
        std::string error;
        EXPECT_FALSE(parse({option}, &options, &error)) << option;
        EXPECT_THAT(error, HasSubstr("unknown option --")) << option;
    }
}

// The platform's instance names are not bound to a socket address.
TEST(DeviceServiceOptionsTest, TakesAnyInstanceButTheEmptyOne) {
    ServiceOptions options;
    std::string error;
    EXPECT_TRUE(parse({"-i", std::string(100, 'n')}, &options, &error)) << error;
    // The equals form can pass an empty name, which is refused; the error quotes it as ''.
    EXPECT_FALSE(parse({"--instance="}, &options, &error));
    EXPECT_THAT(error, HasSubstr("bad instance ''"));
}

TEST(DeviceServiceOptionsTest, UsageSaysNothingOfSockets) {
    const std::string usage = serviceUsage("svc");
    // Shows first that there is a usage text, since the absence checks below would also pass on an
    // empty one.
    EXPECT_THAT(usage, HasSubstr("--threads"));
    for (const char* text : {"--max-connections", "--frame-budget-mib", "HIDL_SOCKET_DIR",
                             "/run/hidl", "Unix socket"}) {
        EXPECT_THAT(usage, Not(HasSubstr(text))) << text;
    }
}

}  // namespace
