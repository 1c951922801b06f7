// The host's campaign entry points as the service object keeps them: a
// missing or null one answers errors, and a later registration replaces the
// earlier one.
#include <gtest/gtest.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/ServiceTexts.h>

#include <atomic>
#include <string>
#include <vector>

#include "FakeCampaignOperator.h"
#include "LogCapture.h"
#include "ServiceLines.h"
#include "ZylvndhalImpl.h"

namespace {

namespace texts = ::vendor::tevo::hardware::zylvndhal::V1_0::texts;

using ::android::sp;
using ::vendor::tevo::hardware::zylvndhal::V1_0::implementation::ZylvndhalImpl;
using zyltest::E;
using zyltest::I;
using zyltest::LogLine;
using Lines = std::vector<LogLine>;

class CampaignEntryPointsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        zyltest::resetCampaignRecord();
        mService->init_campaign_operator(zyltest::fakeCampaignOperation,
                                         zyltest::fakeModuleOperation, zyltest::fakeCampaignStatus);
        mLog.clear();
    }

    sp<ZylvndhalImpl> mService = new ZylvndhalImpl();
    zyltest::LogCapture mLog;
};

// Without an operator (never registered, or registered as null) nothing faults.
TEST_F(CampaignEntryPointsTest, MissingOperatorAnswersErrors) {
    sp<ZylvndhalImpl> unregistered = new ZylvndhalImpl();
    sp<ZylvndhalImpl> registeredNull = new ZylvndhalImpl();
    registeredNull->init_campaign_operator(nullptr, nullptr, nullptr);
    for (const sp<ZylvndhalImpl>& service : {unregistered, registeredNull}) {
        mLog.clear();
        EXPECT_EQ(service->setCampOperation("startCamp", "SN;c"), -1);
        EXPECT_TRUE(mLog.contains(E(texts::kCampaignEntryMissing)));
        EXPECT_EQ(service->setCampModuleOperation("stopModuleCamp", "3"), -1);
        EXPECT_TRUE(mLog.contains(E(texts::kModuleEntryMissing)));

        mLog.clear();
        EXPECT_EQ(static_cast<std::string>(service->getCampStatus("q;5")), "");
        EXPECT_EQ(mLog.serviceLines(), (Lines{I(zyltest::formatted(texts::kStatusQuery, "q;5")),
                                              I(zyltest::formatted(texts::kStatusFields, "q", "5")),
                                              E(texts::kStatusEntryMissing),
                                              I(zyltest::formatted(texts::kStatusResult, ""))}));

        // What needs no entry point answers as it always does.
        EXPECT_EQ(service->setCampOperation("pauseCamp", "SN;c"), 0);
        EXPECT_EQ(service->setCampModuleOperation("other", "3"), 0);
        EXPECT_EQ(service->setCampOperation("startCamp", ""), -1);
    }
}

std::atomic<int> gSecondTrioCalls{0};

void secondCampaign(uint32_t, std::string, std::vector<std::string>) {
    ++gSecondTrioCalls;
}
void secondModule(uint32_t, uint32_t) {
    ++gSecondTrioCalls;
}
void secondStatus(std::string& result, uint32_t) {
    ++gSecondTrioCalls;
    result = "second";
}

TEST_F(CampaignEntryPointsTest, CommandsReachOnlyTheLastRegisteredOperator) {
    mService->init_campaign_operator(secondCampaign, secondModule, secondStatus);
    EXPECT_TRUE(mLog.contains(zyltest::D("init_campaign_operator")));
    EXPECT_EQ(mService->setCampOperation("startCamp", "SN;c"), 0);
    EXPECT_EQ(mService->setCampModuleOperation("startModuleCamp", "1"), 0);
    EXPECT_EQ(static_cast<std::string>(mService->getCampStatus("q;1")), "second");
    EXPECT_EQ(gSecondTrioCalls.load(), 3);
    zyltest::CampaignRecord record = zyltest::campaignRecord();
    EXPECT_TRUE(record.campaignCalls.empty());
    EXPECT_TRUE(record.moduleCalls.empty());
    EXPECT_TRUE(record.statusCalls.empty());
}

}  // namespace
