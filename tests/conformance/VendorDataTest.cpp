// Vendor data queries and commands: the build identity and version reports,
// campaign status queries and commands answered by the host's operator, and
// network statistics records.
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <vector>

#include "SpoolKeeper.h"
#include "ZylvndhalHidlTest.h"

namespace zylconformance {
namespace {

constexpr char kInvalidModule[] = "invalid module";
constexpr size_t kMaxBuildIdLength = 127;
constexpr size_t kMaxReportLength = 2047;

// A build identity of at most 127 characters is the apps value, one lone
// "|", the meta value, each value with its "|" and ":" doubled. One of 127
// characters may have been cut anywhere, so only its length can be judged.
::testing::AssertionResult isBuildIdentity(const std::string& id) {
    if (id.empty() || id.size() > kMaxBuildIdLength) {
        return ::testing::AssertionFailure() << "length " << id.size() << " is not 1 to 127";
    }
    if (id.size() == kMaxBuildIdLength) return ::testing::AssertionSuccess();
    size_t separators = 0;
    for (size_t i = 0; i < id.size(); ++i) {
        const char c = id[i];
        if (c != '|' && c != ':') continue;
        if (i + 1 < id.size() && id[i + 1] == c) {
            ++i;  // an escaped character of a value
        } else if (c == '|') {
            ++separators;
        } else {
            return ::testing::AssertionFailure() << "a lone ':' at " << i << " in " << id;
        }
    }
    if (separators != 1) {
        return ::testing::AssertionFailure()
               << separators << " lone '|' in " << id << "; one separates the two values";
    }
    return ::testing::AssertionSuccess();
}

TEST_P(ZylvndhalHidlTest, AnEmptyQueryReportsNothing) {
    VndAnswer answer;
    ASSERT_NO_FATAL_FAILURE(getVndData("", &answer));
    EXPECT_EQ(answer.len, -1);
    EXPECT_EQ(answer.data, "");
}

TEST_P(ZylvndhalHidlTest, BuildIdentityIsAbsentOrTwoEscapedValues) {
    VndAnswer answer;
    ASSERT_NO_FATAL_FAILURE(getVndData("BUILDID", &answer));
    if (answer.len == -1) {
        EXPECT_EQ(answer.data, "") << "no build identity, yet a text";
    } else {
        EXPECT_EQ(answer.len, static_cast<int32_t>(answer.data.size()));
        EXPECT_TRUE(isBuildIdentity(answer.data));
    }
    // The keyword is a prefix: whatever follows it asks the same.
    VndAnswer longer;
    ASSERT_NO_FATAL_FAILURE(getVndData("BUILDID;extra", &longer));
    EXPECT_EQ(longer.len, answer.len);
    EXPECT_EQ(longer.data, answer.data);
}

TEST_P(ZylvndhalHidlTest, VersionTextIsReported) {
    VndAnswer answer;
    ASSERT_NO_FATAL_FAILURE(getVndData("ZYLTR_VERSION", &answer));
    EXPECT_FALSE(answer.data.empty()) << "the host registered no version text";
    EXPECT_LE(answer.data.size(), kMaxReportLength);
    EXPECT_EQ(answer.len, static_cast<int32_t>(answer.data.size()));

    VndAnswer longer;
    ASSERT_NO_FATAL_FAILURE(getVndData("ZYLTR_VERSION_AGAIN", &longer));
    EXPECT_EQ(longer.data, answer.data);
}

TEST_P(ZylvndhalHidlTest, StatusQueriesNameAModuleByItsDigits) {
    for (const char* refused : {"abc", "status;abc", "status;1x", "status;-1", "status; 3"}) {
        SCOPED_TRACE(refused);
        VndAnswer answer;
        ASSERT_NO_FATAL_FAILURE(getVndData(refused, &answer));
        EXPECT_EQ(answer.data, kInvalidModule);
        EXPECT_EQ(answer.len, static_cast<int32_t>(sizeof(kInvalidModule) - 1));
    }
    // What the operator says of a module is its own; it is reported whole.
    for (const char* query : {"status;3", "3", "getStatus;ignored;0"}) {
        SCOPED_TRACE(query);
        VndAnswer answer;
        ASSERT_NO_FATAL_FAILURE(getVndData(query, &answer));
        EXPECT_NE(answer.data, kInvalidModule);
        EXPECT_LE(answer.data.size(), kMaxReportLength);
        EXPECT_EQ(answer.len, static_cast<int32_t>(answer.data.size()));
    }
}

struct CommandCase {
    const char* what;
    std::string cmd;
    std::string param;
    int32_t answer;
};

void checkCommands(const sp<IZylvndhal>& service, const std::vector<CommandCase>& cases) {
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.what);
        Return<int32_t> ret = service->set_vnd_data(c.cmd, c.param);
        ASSERT_TRUE(ret.isOk()) << ret.description();
        EXPECT_EQ(static_cast<int32_t>(ret), c.answer) << c.cmd << " " << c.param;
    }
}

std::string ownSerial() {
    return "conformance-SN-" + std::to_string(getpid());
}

TEST_P(ZylvndhalHidlTest, UnknownCommandsAreAnsweredWithZero) {
    const std::string param = ownSerial() + ";c1";
    const std::vector<CommandCase> unknown = {
            {"an empty command", "", param, 0},
            {"an unknown word", "resetEverything", param, 0},
            {"more than the campaign word", "startCampaign", param, 0},
            {"more than the module word", "startModuleCampX", "1", 0},
            {"another letter case", "STARTMODULECAMP", "1", 0},
    };
    ASSERT_NO_FATAL_FAILURE(checkCommands(mService, unknown));
}

// Each start is followed by its stop, so the operator ends where it began.
TEST_P(ZylvndhalHidlTest, CampaignCommandsReachTheOperator) {
    const std::string param = ownSerial() + ";gps,wifi";
    const std::vector<CommandCase> steps = {
            {"start", "startCamp", param, 0},
            {"start again", "startCamp", param, 0},
            {"stop", "stopCamp", param, 0},
            {"start without a parameter", "startCamp", "", -1},
            {"stop without a parameter", "stopCamp", "", -1},
    };
    ASSERT_NO_FATAL_FAILURE(checkCommands(mService, steps));
}

TEST_P(ZylvndhalHidlTest, ModuleCommandsTakeDigitsOnly) {
    const std::vector<CommandCase> paired = {
            {"the largest module", "startModuleCamp", "2147483647", 0},
            {"the same with leading zeros", "stopModuleCamp", "002147483647", 0},
    };
    ASSERT_NO_FATAL_FAILURE(checkCommands(mService, paired));
    for (const char* cmd : {"startModuleCamp", "stopModuleCamp"}) {
        SCOPED_TRACE(cmd);
        const std::vector<CommandCase> refusals = {
                {"no parameter", cmd, "", -1}, {"a letter", cmd, "1x", -1},
                {"a sign", cmd, "-1", -1},     {"a plus sign", cmd, "+1", -1},
                {"a blank", cmd, " 1", -1},    {"a decimal point", cmd, "1.0", -1},
        };
        ASSERT_NO_FATAL_FAILURE(checkCommands(mService, refusals));
    }
}

std::string record(uint32_t length, const std::string& payload) {
    std::string bytes;
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes += static_cast<char>((length >> shift) & 0xff);
    }
    return bytes + payload;
}

// Records of four bytes or fewer are refused before the spool is opened.
TEST_P(ZylvndhalHidlTest, ShortNetworkStatisticsRecordsAreRefused) {
    const std::optional<std::string> before = sharesFiles() ? localFile(kSpoolPath) : std::nullopt;
    const std::vector<CommandCase> refusals = {
            {"no record", "ZYLNETSTATS", "", -1},
            {"a length and no payload", "ZYLNETSTATS", record(1, ""), -1},
            {"three bytes", "ZYLNETSTATS", std::string("\0\0\1", 3), -1},
    };
    ASSERT_NO_FATAL_FAILURE(checkCommands(mService, refusals));
    if (sharesFiles()) {
        EXPECT_EQ(localFile(kSpoolPath), before) << "the spool was touched";
    }
}

struct RecordCase {
    const char* what;
    std::string cmd;
    std::string param;
    int32_t answer;
    std::string spool;  // what the spool holds after it: a refused record leaves it as it was
};

TEST_P(DropboxHidlTest, NetworkStatisticsRecordsReplaceTheSpool) {
    if (!sharesFiles()) {
        GTEST_SKIP() << "a record replaces the spool " << kSpoolPath
                     << ", which only a process that shares the service's files can put back";
    }
    SpoolKeeper keeper(kVendorDataRoot + std::string(kSpoolPath));
    if (!keeper.canRestore()) GTEST_SKIP() << "this process may not put the spool back";

    const std::string withZeros("ab\0cd", 5);
    const std::vector<RecordCase> cases = {
            {"one payload byte", "ZYLNETSTATS", record(1, "x"), 0, "x"},
            {"zero bytes in the payload", "ZYLNETSTATS", record(5, withZeros), 0, withZeros},
            {"a longer command", "ZYLNETSTATS_V2", record(2, "yz"), 0, "yz"},
            {"length zero", "ZYLNETSTATS", record(0, "x"), -1, "yz"},
            {"a negative length", "ZYLNETSTATS", record(0x80000000u, "x"), -1, "yz"},
            {"length one above the payload", "ZYLNETSTATS", record(3, "ab"), -1, "yz"},
            {"length one below the payload", "ZYLNETSTATS", record(1, "ab"), -1, "yz"},
            {"length near the 32-bit limit", "ZYLNETSTATS", record(0x7ffffffcu, "x"), -1, "yz"},
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.what);
        Return<int32_t> ret = mService->set_vnd_data(c.cmd, c.param);
        ASSERT_TRUE(ret.isOk()) << ret.description();
        EXPECT_EQ(static_cast<int32_t>(ret), c.answer);
        EXPECT_EQ(localFile(kSpoolPath), c.spool);
    }
}

}  // namespace
}  // namespace zylconformance
