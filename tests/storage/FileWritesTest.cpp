// write_data_to_vendor_dropbox and update_property on the sandbox's dropbox:
// what each call answers, logs, and leaves in the file system.
#include <gtest/gtest.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/ServiceTexts.h>

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Files.h"
#include "LogCapture.h"
#include "ServiceLines.h"
#include "TreeSnapshot.h"
#include "ZylvndhalImpl.h"

namespace {

namespace texts = ::vendor::tevo::hardware::zylvndhal::V1_0::texts;

using ::android::sp;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::vendor::tevo::hardware::zylvndhal::V1_0::implementation::ZylvndhalImpl;
using zyltest::E;
using zyltest::I;
using zyltest::kRoot;
using zyltest::LogCapture;
using zyltest::LogLine;
using zyltest::readFile;
using zyltest::treeSnapshot;
using zyltest::writeFile;
using Lines = std::vector<LogLine>;
using namespace std::string_literals;

const std::string kRootPath = kRoot;
const std::string kOutside = "/tmp/outside";
const std::string kPrevious = "content that stood there before the call";

// A tree with the usual directories, a file to replace and links that lead
// out of the root.
class FileWritesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        zyltest::makeDirs(kOutside);
        writeFile(kOutside + "/file", "precious");
        writeFile(kRootPath + "/shared/1503/old.bin", kPrevious);
        zyltest::makeLink(kOutside + "/file", kRootPath + "/shared/link");
        zyltest::makeLink(kOutside, kRootPath + "/shared/linkdir");
        mBefore = treeSnapshot(kRootPath);
        mLog.clear();
    }

    void TearDown() override { EXPECT_EQ(readFile(kOutside + "/file"), "precious"); }

    // The tree as it stood before the call, with path changed to content
    // (or removed when content is unset).
    std::map<std::string, std::string> before(const std::string& path = "",
                                              const std::optional<std::string>& content = {}) {
        std::map<std::string, std::string> tree = mBefore;
        if (path.empty()) return tree;
        if (content) {
            tree[kRootPath + path] = *content;
        } else {
            tree.erase(kRootPath + path);
        }
        return tree;
    }

    sp<ZylvndhalImpl> mService = new ZylvndhalImpl();
    LogCapture mLog;
    std::map<std::string, std::string> mBefore;
};

LogLine writeEntry(const std::string& path, uint32_t length) {
    return I(zyltest::formatted(texts::kWriteDataCalled, zyltest::pathLength(path), path.c_str(),
                                static_cast<int>(length)));
}

LogLine writeOutcome(int bres) {
    return I(zyltest::formatted(texts::kWriteDataAnswered, bres));
}

struct DataWrite {
    const char* name;
    std::string path;
    std::string data;
    uint32_t length;
    // Whether the call changes the target: it then holds file, or is gone
    // when file is unset. The rest of the tree never changes.
    bool changesTree;
    std::optional<std::string> file;
    std::vector<LogLine> afterEntry;
};

const LogLine kWriteFailed = E(texts::kFailedToWriteFile);
const LogLine kCantOpen = E(texts::kCannotOpenOutputFile);
const LogLine kPathRefused = E(texts::kPathNotCorrect);

TEST_F(FileWritesTest, DataWrites) {
    const std::string bytes = "\x00\x01\xfe\xff\n\r"s;
    const DataWrite cases[] = {
            {"new file", "/shared/1503/x.bin", bytes, 6, true, bytes, {writeOutcome(1)}},
            {"replaces a longer file",
             "/shared/1503/old.bin",
             "abc",
             3,
             true,
             "abc",
             {writeOutcome(1)}},
            {"length below the vector's size",
             "/shared/1503/old.bin",
             "abcd",
             3,
             false,
             {},
             {E(texts::kWrongData)}},
            {"length above the vector's size",
             "/shared/1503/x.bin",
             "abcd",
             5,
             false,
             {},
             {E(texts::kWrongData)}},
            {"length 0 removes what stood there",
             "/shared/1503/old.bin",
             "",
             0,
             true,
             {},
             {kWriteFailed, writeOutcome(0)}},
            {"length 0 leaves no new file",
             "/shared/1503/x.bin",
             "",
             0,
             false,
             {},
             {kWriteFailed, writeOutcome(0)}},
            {"missing parent", "/missing/x.bin", "abc", 3, false, {}, {kCantOpen}},
            {"existing directory", "/shared/1503", "abc", 3, false, {}, {kCantOpen}},
            {"the root", "/", "abc", 3, false, {}, {kCantOpen}},
            {"trailing separator", "/shared/1503/x.bin/", "abc", 3, false, {}, {kCantOpen}},
            {"last name a dot", "/shared/1503/x.bin/.", "abc", 3, false, {}, {kCantOpen}},
            {"link to a file outside", "/shared/link", "abc", 3, false, {}, {kCantOpen}},
            {"through a link to a directory outside",
             "/shared/linkdir/x",
             "abc",
             3,
             false,
             {},
             {kCantOpen}},
            {"empty path", "", "abc", 3, false, {}, {kPathRefused}},
            {"relative path", "shared/x", "abc", 3, false, {}, {kPathRefused}},
            {"dot dot", "/shared/../x", "abc", 3, false, {}, {kPathRefused}},
            {"wrong data before a refused path",
             "/a/../b",
             "abcd",
             3,
             false,
             {},
             {E(texts::kWrongData)}},
    };
    for (const DataWrite& c : cases) {
        SCOPED_TRACE(c.name);
        mLog.clear();
        const hidl_vec<uint8_t> data(std::vector<uint8_t>(c.data.begin(), c.data.end()));
        const bool stored = mService->write_data_to_vendor_dropbox(c.path, data, c.length);
        EXPECT_EQ(stored, c.file.has_value());
        Lines expected = {writeEntry(c.path, c.length)};
        expected.insert(expected.end(), c.afterEntry.begin(), c.afterEntry.end());
        EXPECT_EQ(mLog.serviceLines(), expected);
        EXPECT_EQ(treeSnapshot(kRootPath), c.changesTree ? before(c.path, c.file) : before());
        // Each case starts from the same tree.
        if (c.changesTree) writeFile(kRootPath + "/shared/1503/old.bin", kPrevious);
        if (c.file && c.path != "/shared/1503/old.bin") std::remove((kRootPath + c.path).c_str());
    }
}

TEST_F(FileWritesTest, PathIsUsedUpToItsFirstZeroByte) {
    const hidl_string path("/shared/1503/a\0b"s);
    ASSERT_EQ(path.size(), 16u);
    EXPECT_TRUE(mService->write_data_to_vendor_dropbox(path, hidl_vec<uint8_t>{7}, 1));
    EXPECT_EQ(readFile(kRootPath + "/shared/1503/a"), "\x07");
    EXPECT_EQ(mLog.serviceLines(), (Lines{writeEntry("/shared/1503/a", 1), writeOutcome(1)}));
}

TEST_F(FileWritesTest, LargeWriteIsStoredWhole) {
    std::vector<uint8_t> bytes(3 * 1024 * 1024 + 7);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 131 + i / 256);
    const uint32_t length = static_cast<uint32_t>(bytes.size());
    ASSERT_TRUE(mService->write_data_to_vendor_dropbox("/shared/big", bytes, length));
    const std::optional<std::string> stored = readFile(kRootPath + "/shared/big");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->size(), bytes.size());
    EXPECT_TRUE(*stored == std::string(bytes.begin(), bytes.end())) << "the content differs";
}

LogLine propertyEntry(const std::string& path, int32_t prop) {
    return I(zyltest::formatted(texts::kUpdatePropertyCalled, zyltest::pathLength(path),
                                path.c_str(), prop));
}

struct PropertyWrite {
    std::string path;
    int32_t prop;
    int32_t result;
    std::optional<std::string> file;  // content afterwards; unset: tree untouched
    std::vector<LogLine> afterEntry;
};

void PrintTo(const PropertyWrite& c, std::ostream* out) {
    *out << "path \"" << c.path << "\" prop " << c.prop;
}

class PropertyWriteTest : public FileWritesTest,
                          public ::testing::WithParamInterface<PropertyWrite> {};

TEST_P(PropertyWriteTest, AnswersLogsAndStores) {
    const PropertyWrite& c = GetParam();
    EXPECT_EQ(mService->update_property(c.path, c.prop), c.result);
    Lines expected = {propertyEntry(c.path, c.prop)};
    expected.insert(expected.end(), c.afterEntry.begin(), c.afterEntry.end());
    EXPECT_EQ(mLog.serviceLines(), expected);
    EXPECT_EQ(treeSnapshot(kRootPath), c.file ? before(c.path, c.file) : before());
}

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
const LogLine kInvalid = E(texts::kInvalidParameter);

INSTANTIATE_TEST_SUITE_P(
        Properties, PropertyWriteTest,
        ::testing::Values(PropertyWrite{"/shared/1503/prop", 0, 0, "0", {}},
                          PropertyWrite{"/shared/1503/prop", 7, 0, "7", {}},
                          PropertyWrite{"/shared/1503/prop", 9, 0, "9", {}},
                          PropertyWrite{"/shared/1503/old.bin", 3, 0, "3", {}},
                          // Values that one character cannot hold leave the file alone.
                          PropertyWrite{"/shared/1503/old.bin", 10, -1, {}, {kInvalid}},
                          PropertyWrite{"/shared/1503/prop", 42, -1, {}, {kInvalid}},
                          PropertyWrite{"/shared/1503/prop", -1, -1, {}, {kInvalid}},
                          PropertyWrite{"/shared/1503/prop", kMin, -1, {}, {kInvalid}},
                          PropertyWrite{"/shared/1503/prop", kMax, -1, {}, {kInvalid}},
                          PropertyWrite{"/a/../b", 42, -1, {}, {kInvalid}},
                          PropertyWrite{"/missing/prop", 1, -1, {}, {kCantOpen}},
                          PropertyWrite{"/shared/1503", 1, -1, {}, {kCantOpen}},
                          PropertyWrite{"/shared/link", 1, -1, {}, {kCantOpen}},
                          PropertyWrite{"/shared/linkdir/prop", 1, -1, {}, {kCantOpen}},
                          PropertyWrite{"", 1, -1, {}, {kPathRefused}},
                          PropertyWrite{"prop", 1, -1, {}, {kPathRefused}},
                          PropertyWrite{"/a/../b", 1, -1, {}, {kPathRefused}}),
        [](const ::testing::TestParamInfo<PropertyWrite>& info) {
            return "Case" + std::to_string(info.index);
        });

}  // namespace
