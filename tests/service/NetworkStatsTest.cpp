// Network statistics records and the spool file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/ServiceTexts.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "FileSizeLimit.h"
#include "Files.h"
#include "LogCapture.h"
#include "ServiceLines.h"
#include "ZylvndhalImpl.h"

namespace {

namespace texts = ::vendor::tevo::hardware::zylvndhal::V1_0::texts;

using ::android::sp;
using ::android::hardware::hidl_string;
using ::vendor::tevo::hardware::zylvndhal::V1_0::implementation::ZylvndhalImpl;
using zyltest::E;
using zyltest::I;
using zyltest::LogLine;
using Lines = std::vector<LogLine>;
using namespace std::string_literals;

const std::string kSpoolDir = "/data/vendor/pomu/shared/1503";
const std::string kSpool = kSpoolDir + "/nwstats.tmp";
const std::string kPrevious = "previous payload";

std::string lengthField(uint32_t n) {
    return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
            static_cast<char>(n)};
}

std::string record(const std::string& payload) {
    return lengthField(static_cast<uint32_t>(payload.size())) + payload;
}

Lines lengthLine(int32_t n) {
    return {I(zyltest::formatted(texts::kNetworkStatsLength, n))};
}

Lines operator+(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const Lines kInvalid = {E(texts::kInvalidData)};

class NetworkStatsTest : public ::testing::Test {
  protected:
    int32_t store(const std::string& param, const std::string& cmd = "ZYLNETSTATS") {
        mLog.clear();
        return mService->set_vnd_data(hidl_string(cmd), hidl_string(param));
    }

    sp<ZylvndhalImpl> mService = new ZylvndhalImpl();
    zyltest::LogCapture mLog;
};

struct RecordCase {
    const char* name;
    std::string cmd;
    std::string param;
    int32_t result;
    std::optional<std::string> stored;  // nothing: the previous spool file stays
    Lines lines;                        // after the entry line
};

const std::string kLarge(100000, '\xa5');

const RecordCase kRecordCases[] = {
        {"one payload byte", "ZYLNETSTATS", record("x"), 0, "x", lengthLine(1)},
        {"longer command", "ZYLNETSTATS_V2", record("x"), 0, "x", lengthLine(1)},
        {"zero bytes in the payload", "ZYLNETSTATS", record("\0a\0\0b\0"s), 0, "\0a\0\0b\0"s,
         lengthLine(6)},
        {"large payload", "ZYLNETSTATS", record(kLarge), 0, kLarge, lengthLine(100000)},
        {"empty parameter", "ZYLNETSTATS", "", -1, std::nullopt, kInvalid},
        {"three bytes", "ZYLNETSTATS", "\0\0\1"s, -1, std::nullopt, kInvalid},
        {"length field only", "ZYLNETSTATS", lengthField(1), -1, std::nullopt, kInvalid},
        {"length zero", "ZYLNETSTATS", lengthField(0) + "x", -1, std::nullopt,
         lengthLine(0) + kInvalid},
        {"length 80 00 00 00", "ZYLNETSTATS", lengthField(0x80000000u) + "x", -1, std::nullopt,
         lengthLine(INT32_MIN) + kInvalid},
        {"length FF FF FF FF", "ZYLNETSTATS", lengthField(0xffffffffu) + "x", -1, std::nullopt,
         lengthLine(-1) + kInvalid},
        {"length 7F FF FF FC", "ZYLNETSTATS", lengthField(0x7ffffffcu) + "x", -1, std::nullopt,
         lengthLine(0x7ffffffc) + kInvalid},
        {"one payload byte more than the length", "ZYLNETSTATS", lengthField(1) + "ab", -1,
         std::nullopt, lengthLine(1) + kInvalid},
        {"one payload byte less than the length", "ZYLNETSTATS", lengthField(3) + "ab", -1,
         std::nullopt, lengthLine(3) + kInvalid},
};

TEST_F(NetworkStatsTest, RecordsReplaceTheSpoolOnlyWhenValid) {
    for (const RecordCase& c : kRecordCases) {
        zyltest::writeFile(kSpool, kPrevious);
        EXPECT_EQ(store(c.param, c.cmd), c.result) << c.name;
        EXPECT_EQ(zyltest::readFile(kSpool), c.stored.value_or(kPrevious)) << c.name;
        EXPECT_EQ(
                mLog.serviceLines(),
                Lines{I(zyltest::formatted(texts::kSetVendorDataCalled, c.cmd.c_str()))} + c.lines)
                << c.name;
    }
}

TEST_F(NetworkStatsTest, InvalidRecordCreatesNoFileAndServiceGoesOn) {
    EXPECT_EQ(store(lengthField(0x7ffffffcu) + "x"), -1);
    EXPECT_FALSE(zyltest::exists(kSpool));
    EXPECT_EQ(store(record("ok")), 0);
    EXPECT_EQ(zyltest::readFile(kSpool), "ok");
}

TEST_F(NetworkStatsTest, MissingDirectoryIsNotCreated) {
    ASSERT_EQ(rmdir(kSpoolDir.c_str()), 0);
    EXPECT_EQ(store(record("x")), -1);
    EXPECT_EQ(mLog.serviceLines(),
              (Lines{I(zyltest::formatted(texts::kSetVendorDataCalled, "ZYLNETSTATS"))} +
               lengthLine(1) + Lines{E(texts::kCannotCreateSpool)}));
    EXPECT_FALSE(zyltest::exists(kSpoolDir));
    // The record is checked before the file is looked for.
    EXPECT_EQ(store(lengthField(2) + "x"), -1);
    EXPECT_TRUE(mLog.contains(E(texts::kInvalidData)));
}

TEST_F(NetworkStatsTest, SpoolThatCannotBeOpenedIsRefused) {
    zyltest::makeDirs(kSpool);
    EXPECT_EQ(store(record("x")), -1);
    EXPECT_TRUE(mLog.contains(E(texts::kCannotCreateSpool)));
    EXPECT_TRUE(zyltest::isDirectory(kSpool));
}

// Links are not followed below the vendor data root, the spool included.
TEST_F(NetworkStatsTest, LinksOnTheWayAreNotFollowed) {
    zyltest::makeDirs("/tmp/outside");
    zyltest::writeFile("/tmp/outside/target", "precious");
    zyltest::makeLink("/tmp/outside/target", kSpool);
    EXPECT_EQ(store(record("x")), -1);
    EXPECT_TRUE(mLog.contains(E(texts::kCannotCreateSpool)));
    EXPECT_EQ(zyltest::readFile("/tmp/outside/target"), "precious");

    ASSERT_EQ(unlink(kSpool.c_str()), 0);
    ASSERT_EQ(rmdir(kSpoolDir.c_str()), 0);
    zyltest::makeLink("/tmp/outside", kSpoolDir);
    EXPECT_EQ(store(record("x")), -1);
    EXPECT_TRUE(mLog.contains(E(texts::kCannotCreateSpool)));
    EXPECT_FALSE(zyltest::exists("/tmp/outside/nwstats.tmp"));
}

using zyltest::FileSizeLimit;

// The spool then holds the previous payload, whole: never a partial one.
TEST_F(NetworkStatsTest, FailedWriteKeepsTheSpoolThatStoodThere) {
    // Both fail in the write itself, short or long: the first bytes fit the
    // limit, the next meet EFBIG.
    for (size_t size : {10u, 300000u}) {
        zyltest::writeFile(kSpool, kPrevious);
        int32_t result;
        {
            FileSizeLimit limit(4);
            result = store(record(std::string(size, 'p')));
        }
        EXPECT_EQ(result, -1) << size;
        EXPECT_EQ(zyltest::readFile(kSpool), kPrevious) << size;
        EXPECT_EQ(mLog.serviceLines(),
                  (Lines{I(zyltest::formatted(texts::kSetVendorDataCalled, "ZYLNETSTATS"))} +
                   lengthLine(static_cast<int32_t>(size)) +
                   Lines{E(std::string(texts::kCannotStoreSpool) + ": " + std::strerror(EFBIG))}))
                << size;
    }
}

}  // namespace
