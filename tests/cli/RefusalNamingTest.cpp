// After a failure answer the tool names the service's own reason, read from
// its figures, rather than guessing; where the service names none, the
// client's guess stands. The real tool against the real service process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/ServiceTexts.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "CliProcess.h"
#include "Files.h"
#include "ServiceLines.h"
#include "ServiceProcess.h"

namespace zyltest {
namespace {

namespace texts = ::vendor::tevo::hardware::zylvndhal::V1_0::texts;

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

class RefusalNamingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        useTestSocketDir();
        mService = std::make_unique<ServiceProcess>(
                std::vector<std::string>{"--dropbox-quota-mib", "1"});
        ASSERT_TRUE(mService->waitUntilServing("default")) << mService->err();
        writeFile("/tmp/two-mib", std::string(2 << 20, 'q'));
    }

    std::unique_ptr<ServiceProcess> mService;
};

TEST_F(RefusalNamingTest, QuotaRefusalIsNamedByTheService) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"write", "/shared/1503/big", "/tmp/two-mib"},
          std::vector<std::string>{"push", "/shared/1503/big", "/tmp/two-mib"}}) {
        const CliResult result = runCliProcess(args);
        EXPECT_EQ(result.status, 1) << args[0];
        EXPECT_THAT(result.err, StartsWith("zylvndhal-cli: " + args[0] + ": "));
        EXPECT_THAT(result.err,
                    HasSubstr(" answered false: " + zyltest::before(texts::kQuotaRefusedText, "%")))
                << args[0];
        EXPECT_THAT(result.err, HasSubstr("; zylvndhal-cli stats\n")) << args[0];
        EXPECT_THAT(result.err, Not(HasSubstr("its directory must exist"))) << args[0];
    }
    const CliResult json = runCliProcess({"--json", "write", "/shared/1503/big", "/tmp/two-mib"});
    const auto object = nlohmann::json::parse(json.out, nullptr, false);
    ASSERT_TRUE(object.is_object()) << json.out;
    EXPECT_THAT(object["refusal"].get<std::string>(),
                StartsWith(zyltest::before(texts::kQuotaRefusedText, "%")));
}

TEST_F(RefusalNamingTest, AnOlderRefusalIsNoAnswerForALaterFailure) {
    ASSERT_EQ(runCliProcess({"write", "/shared/1503/big", "/tmp/two-mib"}).status, 1);
    // The next failure has another cause: the directory is missing.
    writeFile("/tmp/small", "x");
    const CliResult result = runCliProcess({"write", "/no/such/dir/f", "/tmp/small"});
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.err, Not(HasSubstr("quota"))) << result.err;
}

}  // namespace
}  // namespace zyltest
