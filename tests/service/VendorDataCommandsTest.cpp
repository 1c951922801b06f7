// Keyword routing of get_vnd_data and set_vnd_data, the version report and
// the report's bound.
#include <gtest/gtest.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/ServiceTexts.h>

#include <cstring>
#include <string>
#include <vector>

#include "BuildIdentityFixture.h"
#include "FakeCampaignOperator.h"
#include "Files.h"
#include "LogCapture.h"
#include "ServiceLines.h"
#include "ZylvndhalImpl.h"

namespace {

namespace texts = ::vendor::tevo::hardware::zylvndhal::V1_0::texts;

using ::android::sp;
using ::android::hardware::hidl_string;
using ::vendor::tevo::hardware::zylvndhal::V1_0::implementation::ZylvndhalImpl;
using zyltest::CampaignCall;
using zyltest::E;
using zyltest::I;
using zyltest::LogLine;
using zyltest::ModuleCall;
using zyltest::StatusCall;
using Lines = std::vector<LogLine>;
using namespace std::string_literals;

struct Report {
    int32_t len;
    std::string data;
    int calls;
};

class VendorDataCommandsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        zyltest::resetCampaignRecord();
        zyltest::setStatusAnswer("running");
        mService->init_campaign_operator(zyltest::fakeCampaignOperation,
                                         zyltest::fakeModuleOperation, zyltest::fakeCampaignStatus);
        mService->set_zyltr_version(mVersion);
        mLog.clear();
    }

    Report get(const hidl_string& cmd) {
        Report report = {0, "", 0};
        auto ret = mService->get_vnd_data(cmd, [&](int32_t len, const hidl_string& data) {
            report.len = len;
            report.data = data;
            ++report.calls;
        });
        EXPECT_TRUE(ret.isOk());
        return report;
    }

    char mVersion[8] = "1.2.3";
    sp<ZylvndhalImpl> mService = new ZylvndhalImpl();
    zyltest::LogCapture mLog;
};

struct GetCase {
    std::string cmd;
    int32_t len;
    std::string data;
    std::vector<StatusCall> statusCalls;
};

const GetCase kGetCases[] = {
        {"", -1, "", {}},
        {"BUILDID", 3, "A|M", {}},
        {"BUILDID;5", 3, "A|M", {}},
        {"BUILDI", 14, "invalid module", {}},
        {"buildid", 14, "invalid module", {}},
        {"ZYLTR_VERSION", 5, "1.2.3", {}},
        {"ZYLTR_VERSION2", 5, "1.2.3", {}},
        {"ZYLTR_VERSIO", 14, "invalid module", {}},
        {"getStatus;5", 7, "running", {{5, true}}},
        {"12", 7, "running", {{12, true}}},
        {"status", 14, "invalid module", {}},
        {"BUILD\0ID"s, 14, "invalid module", {}},
};

TEST_F(VendorDataCommandsTest, GetRoutesByKeywordPrefix) {
    zyltest::writeFile(zyltest::kVersionFile,
                       zyltest::versionFile(zyltest::appsLine("A") + zyltest::metaLine("M")));
    for (const GetCase& c : kGetCases) {
        zyltest::resetCampaignRecord();
        zyltest::setStatusAnswer("running");
        mLog.clear();
        Report report = get(hidl_string(c.cmd));
        EXPECT_EQ(report.calls, 1) << c.cmd;
        EXPECT_EQ(report.len, c.len) << c.cmd;
        EXPECT_EQ(report.data, c.data) << c.cmd;
        EXPECT_EQ(zyltest::campaignRecord().statusCalls, c.statusCalls) << c.cmd;
        ASSERT_FALSE(mLog.serviceLines().empty());
        EXPECT_EQ(mLog.serviceLines().front(),
                  I(zyltest::formatted(texts::kGetVendorDataCalled, c.cmd.c_str())));
    }
}

TEST_F(VendorDataCommandsTest, EmptyCommandReportsNothing) {
    Report report = get("");
    EXPECT_EQ(report.len, -1);
    EXPECT_EQ(report.data, "");
    EXPECT_EQ(mLog.serviceLines(), Lines{I(zyltest::formatted(texts::kGetVendorDataCalled, ""))});
}

TEST_F(VendorDataCommandsTest, BuildIdWithoutFirmwareFileReportsNothing) {
    Report report = get("BUILDID");
    EXPECT_EQ(report.calls, 1);
    EXPECT_EQ(report.len, -1);
    EXPECT_EQ(report.data, "");
    EXPECT_TRUE(mLog.contains(I(zyltest::formatted(texts::kBuildIdNoFile, zyltest::kVersionFile))));
}

TEST_F(VendorDataCommandsTest, VersionIsReadAnewOnEveryReport) {
    EXPECT_EQ(get("ZYLTR_VERSION").data, "1.2.3");
    mVersion[0] = '7';
    mVersion[3] = '\0';
    Report report = get("ZYLTR_VERSION");
    EXPECT_EQ(report.len, 3);
    EXPECT_EQ(report.data, "7.2");
}

// Texts that do not fit the 2048-byte report are cut to 2047 characters.
TEST_F(VendorDataCommandsTest, LongVersionAndStatusAreCut) {
    for (size_t size : {0u, 1u, 2047u, 2048u, 2049u, 5000u}) {
        std::string text(size, 'v');
        for (size_t i = 0; i < size; i += 100) text[i] = static_cast<char>('a' + i / 100 % 26);
        std::string reported = text.substr(0, 2047);

        mService->set_zyltr_version(text.c_str());
        Report version = get("ZYLTR_VERSION");
        EXPECT_EQ(version.len, static_cast<int32_t>(reported.size())) << size;
        EXPECT_EQ(version.data, reported) << size;

        zyltest::setStatusAnswer(text);
        Report status = get("q;1");
        EXPECT_EQ(status.len, static_cast<int32_t>(reported.size())) << size;
        EXPECT_EQ(status.data, reported) << size;
    }
    mService->set_zyltr_version(mVersion);
}

TEST_F(VendorDataCommandsTest, MissingVersionTextReportsNothing) {
    sp<ZylvndhalImpl> unregistered = new ZylvndhalImpl();
    sp<ZylvndhalImpl> registeredNull = new ZylvndhalImpl();
    registeredNull->set_zyltr_version(nullptr);
    for (const sp<ZylvndhalImpl>& service : {unregistered, registeredNull}) {
        mLog.clear();
        int calls = 0;
        service->get_vnd_data("ZYLTR_VERSION", [&](int32_t len, const hidl_string& data) {
            EXPECT_EQ(len, -1);
            EXPECT_EQ(data, "");
            ++calls;
        });
        EXPECT_EQ(calls, 1);
        EXPECT_TRUE(mLog.contains(E(texts::kVersionNotRegistered)));

        char buf[4] = "###";
        int len = 9;
        EXPECT_TRUE(service->get_zyltr_version(buf, &len).isOk());
        EXPECT_EQ(len, -1);
        EXPECT_EQ(buf[0], '\0');
    }
}

TEST_F(VendorDataCommandsTest, GetZyltrVersionCopiesTheText) {
    char empty[] = "";
    for (const char* version : {static_cast<const char*>(empty), "1.2.3"}) {
        mService->set_zyltr_version(version);
        char buf[8] = "#######";
        int len = -1;
        EXPECT_TRUE(mService->get_zyltr_version(buf, &len).isOk());
        EXPECT_EQ(len, static_cast<int>(std::strlen(version)));
        EXPECT_STREQ(buf, version);
        EXPECT_EQ(buf[len + 1], '#') << "wrote past the terminator";
    }
    EXPECT_TRUE(mLog.serviceLines().empty());
}

struct SetCase {
    const char* name;
    std::string cmd;
    std::string param;
    int32_t result;
    std::vector<CampaignCall> campaignCalls;
    std::vector<ModuleCall> moduleCalls;
};

const SetCase kSetCases[] = {
        {"empty command", "", "", 0, {}, {}},
        {"unknown command", "reboot", "now", 0, {}, {}},
        {"start campaign", "startCamp", "SN;c1,c2", 0, {{1, "SN", {"c1", "c2"}}}, {}},
        {"stop campaign", "stopCamp", "SN;c1", 0, {{0, "SN", {"c1"}}}, {}},
        {"campaign with empty parameter", "startCamp", "", -1, {}, {}},
        {"longer than startCamp", "startCampaign", "SN;c", 0, {}, {}},
        {"shorter than stopCamp", "stopCam", "SN;c", 0, {}, {}},
        {"startCamp and a zero byte", "startCamp\0x"s, "SN;c", 0, {}, {}},
        {"start module", "startModuleCamp", "4", 0, {}, {{1, 4}}},
        {"stop module", "stopModuleCamp", "04", 0, {}, {{0, 4}}},
        {"module with invalid number", "startModuleCamp", "4x", -1, {}, {}},
        {"module beyond the largest number", "stopModuleCamp", "2147483648", -1, {}, {}},
        {"longer than startModuleCamp", "startModuleCamp2", "4", 0, {}, {}},
        {"shorter than ZYLNETSTATS", "ZYLNETSTAT", "\0\0\0\1x"s, 0, {}, {}},
};

TEST_F(VendorDataCommandsTest, SetRoutesByWholeKeyword) {
    for (const SetCase& c : kSetCases) {
        zyltest::resetCampaignRecord();
        mLog.clear();
        EXPECT_EQ(mService->set_vnd_data(hidl_string(c.cmd), hidl_string(c.param)), c.result)
                << c.name;
        zyltest::CampaignRecord record = zyltest::campaignRecord();
        EXPECT_EQ(record.campaignCalls, c.campaignCalls) << c.name;
        EXPECT_EQ(record.moduleCalls, c.moduleCalls) << c.name;
        ASSERT_FALSE(mLog.serviceLines().empty());
        EXPECT_EQ(mLog.serviceLines().front(),
                  I(zyltest::formatted(texts::kSetVendorDataCalled, c.cmd.c_str())))
                << c.name;
    }
    EXPECT_FALSE(zyltest::exists("/data/vendor/pomu/shared/1503/nwstats.tmp"));
}

TEST_F(VendorDataCommandsTest, CommandsWithoutOperatorAnswerMinusOne) {
    sp<ZylvndhalImpl> unregistered = new ZylvndhalImpl();
    EXPECT_EQ(unregistered->set_vnd_data("startCamp", "SN;c"), -1);
    EXPECT_EQ(unregistered->set_vnd_data("startModuleCamp", "1"), -1);
    int calls = 0;
    unregistered->get_vnd_data("q;1", [&](int32_t len, const hidl_string& data) {
        EXPECT_EQ(len, 0);
        EXPECT_EQ(data, "");
        ++calls;
    });
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(mLog.contains(E(texts::kCampaignEntryMissing)));
    EXPECT_TRUE(mLog.contains(E(texts::kModuleEntryMissing)));
    EXPECT_TRUE(mLog.contains(E(texts::kStatusEntryMissing)));
}

}  // namespace
