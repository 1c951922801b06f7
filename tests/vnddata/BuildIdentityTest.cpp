// The vendor data component's build identity and escapeColonAndBar, on
// firmware version files written for the test.
#include <gtest/gtest.h>
#include <unistd.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/ServiceTexts.h>

#include <cstring>
#include <optional>
#include <string>

#include "BuildIdentityFixture.h"
#include "Files.h"
#include "LogCapture.h"
#include "ServiceLines.h"
#include "vnddata/VendorData.h"

namespace {

namespace texts = ::vendor::tevo::hardware::zylvndhal::V1_0::texts;

namespace vnddata = ::vendor::tevo::hardware::zylvndhal::vnddata;
using zyltest::appsLine;
using zyltest::I;
using zyltest::keyLine;
using zyltest::LogLine;
using zyltest::metaLine;
using zyltest::versionFile;
using Lines = std::vector<LogLine>;

// Checks what get_build_id makes of a firmware version file and how escapeColonAndBar doubles bars
// and colons. The table test writes the file a row describes, calls the service with a buffer full
// of sentinels, then compares buffer, length and log with the row. An identity is the escaped apps
// value, a bar and the escaped meta value, with N/A for a missing half, cut to 127 characters.
// Buffer and length must be refilled before a call, since surviving sentinels are the proof that
// nothing was reported.
constexpr char kSentinel = '#';
// A negative value cannot be the length of an identity, so finding it after the call means the
// length was not written.
constexpr int kUntouchedLength = -7;
// Larger than the 128 bytes the service may fill, so an overrun lands in the other 384 sentinel
// bytes and shows up.
constexpr size_t kBufferSize = 512;

struct BuildIdCase {
    const char* name;
    std::optional<std::string> file;  // nothing: no file at all
    std::optional<std::string> id;    // nothing: buffer and length untouched
};

// These strings must stay above the table: objects in one source file are initialized in order of
// definition, and the rows are built from them.
const std::string k70(70, 'a');
const std::string k100(100, 'b');
const std::string k40(40, 'm');
const std::string k150(150, 'v');

// The long rows work out as follows. 70 + 1 + 40 characters make 111 and fit; 100 + 1 + 40 would
// make 141, so 26 characters of the meta value remain. 64 colons double to 128, so the cut at 127
// drops the last colon, the bar and the meta half. The text before k150 takes 18 characters of a
// 127-character piece, which leaves 109 of the value.
const BuildIdCase kBuildIdCases[] = {
        {"both values escaped", versionFile(appsLine("a:b|c") + metaLine("m|1")), "a::b||c|m||1"},
        {"only the apps value", versionFile(appsLine("APPS.1")), "APPS.1|N/A"},
        {"only the meta value", versionFile(metaLine("META.2")), "N/A|META.2"},
        {"meta line before apps line", versionFile(metaLine("M") + appsLine("A")), "A|M"},
        {"neither key", versionFile(""), std::nullopt},
        {"empty file", "", std::nullopt},
        {"missing file", std::nullopt, std::nullopt},
        {"first line of each key wins",
         versionFile(appsLine("A1") + metaLine("M1") + appsLine("A2") + metaLine("M2")), "A1|M1"},
        {"key quote first on the line is no key line", "\"apps_vendor\": \"A\"\n", std::nullopt},
        {"longer key name holding the key",
         keyLine("x_apps_vendor_2", "A") + keyLine("Meta_Build_ID_v", "M"), "A|M"},
        {"empty value takes the rest of the line", appsLine(""), ",\n|N/A"},
        {"missing closing quote keeps the line end", "  \"Meta_Build_ID\": \"M1\n", "N/A|M1\n"},
        {"key without value is skipped",
         "  \"apps_vendor\"\n" + appsLine("LATER") + "  \"Meta_Build_ID\": \n" + metaLine("M"),
         "LATER|M"},
        {"key in the second piece of a long line", std::string(127, 'x') + appsLine("A"), "A|N/A"},
        {"value cut at the end of the first piece",
         "  \"apps_vendor\": \"" + k150 + "\"\n" + metaLine("M"),
         std::string(127 - 18, 'v') + "|M"},
        {"111 characters hold both", versionFile(appsLine(k70) + metaLine(k40)), k70 + "|" + k40},
        {"cut at 127 characters", versionFile(appsLine(k100) + metaLine(k40)),
         k100 + "|" + k40.substr(0, 26)},
        {"escaped apps value alone fills 127", versionFile(appsLine(std::string(64, ':'))),
         std::string(127, ':')},
};

class BuildIdentityTest : public ::testing::Test {
  protected:
    void SetUp() { std::memset(mBuffer, kSentinel, sizeof(mBuffer)); }

    zyltest::LogCapture mLog;
    char mBuffer[kBufferSize];
    int mLength = kUntouchedLength;
};

TEST_F(BuildIdentityTest, ReadsTheFirmwareVersionFile) {
    for (const BuildIdCase& c : kBuildIdCases) {
        std::memset(mBuffer, kSentinel, sizeof(mBuffer));
        mLength = kUntouchedLength;
        unlink(zyltest::kVersionFile);
        if (c.file) zyltest::writeFile(zyltest::kVersionFile, *c.file);
        mLog.clear();

        vnddata::readBuildId(mBuffer, &mLength);

        if (!c.id) {
            EXPECT_EQ(mLength, kUntouchedLength) << c.name;
            EXPECT_EQ(std::string(mBuffer, kBufferSize), std::string(kBufferSize, kSentinel))
                    << c.name;
            const std::string reason =
                    c.file ? texts::kBuildIdNotFound
                           : zyltest::formatted(texts::kBuildIdNoFile, zyltest::kVersionFile);
            EXPECT_EQ(mLog.serviceLines(), Lines{I(reason)}) << c.name;
            continue;
        }
        ASSERT_LE(c.id->size(), 127u) << c.name;
        EXPECT_EQ(std::string(mBuffer), *c.id) << c.name;
        EXPECT_EQ(mLength, static_cast<int>(c.id->size())) << c.name;
        // Nothing beyond the 128-byte area is written.
        EXPECT_EQ(std::string(mBuffer + 128, kBufferSize - 128),
                  std::string(kBufferSize - 128, kSentinel))
                << c.name;
        EXPECT_EQ(mLog.serviceLines(),
                  Lines{I(zyltest::formatted(texts::kBuildIdRead, c.id->c_str(),
                                             static_cast<int>(c.id->size())))})
                << c.name;
    }
}

TEST_F(BuildIdentityTest, UnreadableFileCountsAsMissing) {
    zyltest::makeDirs(zyltest::kVersionFile);  // a directory where the file should be
    vnddata::readBuildId(mBuffer, &mLength);
    EXPECT_EQ(mLength, kUntouchedLength);
    EXPECT_EQ(mBuffer[0], kSentinel);
}

struct EscapeCase {
    std::string src;
    std::string dst;
};

const EscapeCase kEscapeCases[] = {
        {"", ""},           {"abc", "abc"},       {"|", "||"},
        {":", "::"},        {"a:b|c", "a::b||c"}, {"||::", "||||::::"},
        {"x;y,z", "x;y,z"},
};

TEST(EscapeColonAndBarTest, DoublesEveryBarAndColon) {
    for (const EscapeCase& c : kEscapeCases) {
        std::string src = c.src;
        std::string dst(2 * src.size() + 2, kSentinel);
        EXPECT_EQ(vnddata::escapeColonAndBar(dst.data(), src.data()), 0) << c.src;
        EXPECT_EQ(std::string(dst.c_str()), c.dst) << c.src;
        // The terminator is the last byte written: 2 * length + 1 bytes at most.
        EXPECT_EQ(dst[c.dst.size() + 1], kSentinel) << c.src;
    }
}

TEST(EscapeColonAndBarTest, NullPointerAnswersOneAndWritesNothing) {
    char src[] = "a|b";
    char dst[8] = {kSentinel, kSentinel};
    EXPECT_EQ(vnddata::escapeColonAndBar(nullptr, src), 1);
    EXPECT_EQ(vnddata::escapeColonAndBar(dst, nullptr), 1);
    EXPECT_EQ(vnddata::escapeColonAndBar(nullptr, nullptr), 1);
    EXPECT_EQ(dst[0], kSentinel);
}

}  // namespace
