// setCampOperation, setCampModuleOperation and getCampStatus of the campaign
// component against a recording campaign operator, handed in as the service
// hands in the host's entry points.
#include <gtest/gtest.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/ServiceTexts.h>

#include <atomic>
#include <string>
#include <vector>

#include "FakeCampaignOperator.h"
#include "LogCapture.h"
#include "ServiceLines.h"
#include "campaign/Campaign.h"

namespace {

namespace texts = ::vendor::tevo::hardware::zylvndhal::V1_0::texts;

namespace campaign = ::vendor::tevo::hardware::zylvndhal::campaign;
using zyltest::CampaignCall;
using zyltest::E;
using zyltest::I;
using zyltest::LogLine;
using zyltest::ModuleCall;
using zyltest::StatusCall;
using Lines = std::vector<LogLine>;

// The fake operator's entry points, each command handed the one it needs.
struct FakeOperator {
    // The fake entry point goes in as an argument, so the component under test calls it in place
    // of a host's and each call lands in the record that campaignRecord() returns.
    int32_t setCampOperation(const std::string& cmd, const std::string& param) const {
        return campaign::setCampOperation(cmd, param, zyltest::fakeCampaignOperation);
    }
    int32_t setCampModuleOperation(const std::string& cmd, const std::string& param) const {
        return campaign::setCampModuleOperation(cmd, param, zyltest::fakeModuleOperation);
    }
    std::string getCampStatus(const std::string& param) const {
        return campaign::getCampStatus(param, zyltest::fakeCampaignStatus);
    }
};

// Every test starts with an empty record and an empty log. SetUp runs once per test, not per table
// row, so the loops below clear both again before each row.
class CampaignCommandsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The record is reached through free functions and does not belong to the fixture, so the
        // calls of an earlier test would still stand in it.
        zyltest::resetCampaignRecord();
        mLog.clear();
    }

    // Holds no state, so one const object serves all rows; what its calls leave behind is in the
    // campaign record and in mLog.
    const FakeOperator mOperator{};
    zyltest::LogCapture mLog;
};

// Serial and list are handed in as the row expects them, not cut from param here, so a wrong split
// in the component cannot repeat itself in the expectation. For "SN;skip;c1" the row passes "SN"
// and "c1".
Lines campaignLines(const std::string& cmd, const std::string& param, const std::string& sn,
                    const std::string& list) {
    // The vectors are compared in order: first the command as received, then the fields. A call
    // with an empty parameter logs an error in place of the fields, so those rows spell out their
    // lines themselves.
    return {I(zyltest::formatted(texts::kCampaignCommand, cmd.c_str(), param.c_str())),
            I(zyltest::formatted(texts::kCampaignFields, sn.c_str(), list.c_str()))};
}

// One call and all it must leave behind. An empty calls list means that the operator must not be
// reached, which goes with either result: "pauseCamp" answers 0 and an empty parameter -1, both
// without a call.
struct CampaignCase {
    const char* name;
    std::string cmd;
    std::string param;
    int32_t result;
    // Each call is 1 for start or 0 for stop, the first field, and the last field cut at its
    // commas. Empty names stay: "SN;a,,b," gives "a", "", "b", "". With a single field, "a,b" is
    // the serial as a whole and also the list "a", "b".
    std::vector<CampaignCall> calls;
    Lines lines;
};

// clang-format off
const CampaignCase kCampaignCases[] = {
        {"start", "startCamp", "SN1;c1,c2", 0, {{1, "SN1", {"c1", "c2"}}},
         campaignLines("startCamp", "SN1;c1,c2", "SN1", "c1,c2")},
        {"stop", "stopCamp", "SN1;c1", 0, {{0, "SN1", {"c1"}}},
         campaignLines("stopCamp", "SN1;c1", "SN1", "c1")},
        {"one field serves as serial and list", "startCamp", "a,b", 0, {{1, "a,b", {"a", "b"}}},
         campaignLines("startCamp", "a,b", "a,b", "a,b")},
        {"middle field ignored", "startCamp", "SN;skip;c1", 0, {{1, "SN", {"c1"}}},
         campaignLines("startCamp", "SN;skip;c1", "SN", "c1")},
        {"trailing separator gives one empty collector", "startCamp", "SN;", 0, {{1, "SN", {""}}},
         campaignLines("startCamp", "SN;", "SN", "")},
        {"leading separator gives an empty serial", "stopCamp", ";c1", 0, {{0, "", {"c1"}}},
         campaignLines("stopCamp", ";c1", "", "c1")},
        {"only a separator", "startCamp", ";", 0, {{1, "", {""}}},
         campaignLines("startCamp", ";", "", "")},
        {"empty collector names kept", "startCamp", "SN;a,,b,", 0,
         {{1, "SN", {"a", "", "b", ""}}}, campaignLines("startCamp", "SN;a,,b,", "SN", "a,,b,")},
        {"start found inside a longer command", "xstartCampy", "SN;c", 0, {{1, "SN", {"c"}}},
         campaignLines("xstartCampy", "SN;c", "SN", "c")},
        {"start wins over stop", "stopCamp+startCamp", "SN;c", 0, {{1, "SN", {"c"}}},
         campaignLines("stopCamp+startCamp", "SN;c", "SN", "c")},
        {"neither start nor stop", "pauseCamp", "SN;c", 0, {},
         campaignLines("pauseCamp", "SN;c", "SN", "c")},
        {"empty parameter", "startCamp", "", -1, {},
         {I(zyltest::formatted(texts::kCampaignCommand, "startCamp", "")), E(texts::kParamIsEmpty)}},
        {"empty parameter with another command", "pauseCamp", "", -1, {},
         {I(zyltest::formatted(texts::kCampaignCommand, "pauseCamp", "")), E(texts::kParamIsEmpty)}},
};
// clang-format on

TEST_F(CampaignCommandsTest, CampaignParameterForms) {
    for (const CampaignCase& c : kCampaignCases) {
        // Without this the second row would find the first row's call in the record and fail on a
        // list of two.
        zyltest::resetCampaignRecord();
        mLog.clear();
        // The call comes before the two checks that read its traces. EXPECT rather than ASSERT
        // lets the remaining rows run after a failure, and the row's name tells which one failed.
        EXPECT_EQ(mOperator.setCampOperation(c.cmd, c.param), c.result) << c.name;
        EXPECT_EQ(zyltest::campaignRecord().campaignCalls, c.calls) << c.name;
        EXPECT_EQ(mLog.serviceLines(), c.lines) << c.name;
    }
    EXPECT_TRUE(zyltest::campaignRecord().moduleCalls.empty());
}

// Commands match as a whole here, unlike the campaign commands: "startModuleCampX" reaches nobody,
// while "xstartCampy" does start a campaign. An unknown command with a good number still answers 0
// and logs no error.
struct ModuleCase {
    const char* name;
    std::string cmd;
    // Judged before the command, so "other" with "x" is refused with -1. Digits alone are
    // accepted, up to 2147483647, and always read as decimal: "0010" is module 10, not the octal
    // 8. Leading zeros do not count towards the limit.
    std::string param;
    int32_t result;
    std::vector<ModuleCall> calls;
    const char* error;  // the error line, if any
};

// clang-format off
const ModuleCase kModuleCases[] = {
        {"start", "startModuleCamp", "7", 0, {{1, 7}}, nullptr},
        {"stop", "stopModuleCamp", "0", 0, {{0, 0}}, nullptr},
        {"leading zeros are decimal", "startModuleCamp", "0010", 0, {{1, 10}}, nullptr},
        {"largest number", "startModuleCamp", "2147483647", 0, {{1, 2147483647u}}, nullptr},
        {"largest number with many zeros", "stopModuleCamp", "000000000002147483647", 0,
         {{0, 2147483647u}}, nullptr},
        {"one beyond the largest", "startModuleCamp", "2147483648", -1, {},
         texts::kParamIsInvalid},
        {"beyond 32 bits", "startModuleCamp", "4294967297", -1, {}, texts::kParamIsInvalid},
        {"plus sign", "startModuleCamp", "+1", -1, {}, texts::kParamIsInvalid},
        {"minus sign", "stopModuleCamp", "-1", -1, {}, texts::kParamIsInvalid},
        {"blank", "startModuleCamp", " 1", -1, {}, texts::kParamIsInvalid},
        {"letter", "startModuleCamp", "1a", -1, {}, texts::kParamIsInvalid},
        {"invalid whatever the command", "other", "x", -1, {}, texts::kParamIsInvalid},
        {"empty", "startModuleCamp", "", -1, {}, texts::kParamIsEmpty},
        {"empty whatever the command", "other", "", -1, {}, texts::kParamIsEmpty},
        {"letter case differs", "StartModuleCamp", "1", 0, {}, nullptr},
        {"longer command", "startModuleCampX", "1", 0, {}, nullptr},
        {"shorter command", "stopModuleCam", "1", 0, {}, nullptr},
};
// clang-format on

TEST_F(CampaignCommandsTest, ModuleParameterForms) {
    for (const ModuleCase& c : kModuleCases) {
        zyltest::resetCampaignRecord();
        mLog.clear();
        EXPECT_EQ(mOperator.setCampModuleOperation(c.cmd, c.param), c.result) << c.name;
        EXPECT_EQ(zyltest::campaignRecord().moduleCalls, c.calls) << c.name;
        // The command line is expected first for each row, also where the parameter is refused,
        // since the component logs the call before it judges it.
        Lines lines = {
                I(zyltest::formatted(texts::kModuleCommand, c.cmd.c_str(), c.param.c_str()))};
        if (c.error != nullptr) lines.push_back(E(c.error));
        EXPECT_EQ(mLog.serviceLines(), lines) << c.name;
    }
    EXPECT_TRUE(zyltest::campaignRecord().campaignCalls.empty());
}

// The fake's answer and the expected status are separate fields so that they can differ: with
// "q;-1" the fake would say "ok", and "invalid module" shows that its answer was not used.
struct StatusCase {
    const char* name;
    std::string param;
    std::string operatorAnswer;
    std::string status;
    std::vector<StatusCall> calls;
    // The first field of the parameter, and below it the last one, as the log shows them. With
    // "42" both are the same piece; with "q;x;7" the middle is dropped. The log keeps the module
    // text as typed, "0010", while the operator is handed 10.
    std::string cmdField;
    std::string moduleField;
};

// clang-format off
const StatusCase kStatusCases[] = {
        {"command and module", "query;5", "running", "running", {{5, true}}, "query", "5"},
        {"one numeric field serves as both", "42", "idle", "idle", {{42, true}}, "42", "42"},
        {"middle field ignored", "q;x;7", "ok", "ok", {{7, true}}, "q", "7"},
        {"leading zeros are decimal", "q;0010", "ok", "ok", {{10, true}}, "q", "0010"},
        {"largest number", "q;2147483647", "ok", "ok", {{2147483647u, true}}, "q", "2147483647"},
        {"operator leaves the text empty", "q;3", "", "", {{3, true}}, "q", "3"},
        {"command word without a module", "status", "ok", "invalid module", {}, "status",
         "status"},
        {"empty last field", "q;", "ok", "invalid module", {}, "q", ""},
        {"empty parameter", "", "ok", "invalid module", {}, "", ""},
        {"one beyond the largest", "q;2147483648", "ok", "invalid module", {}, "q",
         "2147483648"},
        {"sign", "q;-1", "ok", "invalid module", {}, "q", "-1"},
        {"blank", "q; 1", "ok", "invalid module", {}, "q", " 1"},
};
// clang-format on

TEST_F(CampaignCommandsTest, StatusParameterForms) {
    for (const StatusCase& c : kStatusCases) {
        zyltest::resetCampaignRecord();
        // Set after the reset, so that the row's answer stands whatever the reset does to an
        // earlier one.
        zyltest::setStatusAnswer(c.operatorAnswer);
        mLog.clear();
        EXPECT_EQ(mOperator.getCampStatus(c.param), c.status) << c.name;
        EXPECT_EQ(zyltest::campaignRecord().statusCalls, c.calls) << c.name;
        Lines lines = {I(zyltest::formatted(texts::kStatusQuery, c.param.c_str())),
                       I(zyltest::formatted(texts::kStatusFields, c.cmdField.c_str(),
                                            c.moduleField.c_str()))};
        // In this table a row without an operator call is exactly one whose module text is
        // refused, so the empty list selects the error line. It stands between the fields and the
        // result.
        if (c.calls.empty()) lines.push_back(E(texts::kModuleTextInvalid));
        // Logged last in both outcomes; a refused query shows "invalid module" here as its result.
        lines.push_back(I(zyltest::formatted(texts::kStatusResult, c.status.c_str())));
        EXPECT_EQ(mLog.serviceLines(), lines) << c.name;
    }
}

}  // namespace
