// The start-up scan of the dropbox: which hidden names of an earlier run it
// removes, what it leaves (clients' look-alikes, the running service's own
// entries, whatever lies too deep), and what it counts.
#include <android-base/unique_fd.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <string>

#include "Files.h"
#include "TreeSnapshot.h"
#include "storage/DropboxScan.h"

namespace {

using ::vendor::tevo::hardware::zylvndhal::storage::DropboxScanLimits;
using ::vendor::tevo::hardware::zylvndhal::storage::DropboxScanResult;
using ::vendor::tevo::hardware::zylvndhal::storage::scanDropbox;
using Snapshot = std::map<std::string, std::string>;

const std::string kTop = std::string(zyltest::kRoot) + "/scan";

// Linux generally stamps files from this coarse clock. A finer clock can be ahead of it by up to a
// tick, which would make an entry created after the reading look older than it.
timespec coarseNow() {
    timespec now = {};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return now;
}

// A time after every entry made so far (the coarse clock moves in ticks).
timespec afterEverything() {
    timespec later = coarseNow();
    // A second is far longer than a tick, so whatever was planted before counts as older than the
    // service's start.
    later.tv_sec += 1;
    return later;
}

// One row of the table both tests of names share. A row marked as a directory gets a file inside,
// so taking it away needs a recursive removal.
struct PlantedEntry {
    const char* path;  // below kTop
    bool directory;
    bool removed;  // the scan takes it as an earlier run's leftover
};

// A leftover file has exactly 16 lower-case hex digits after the prefix; a leftover directory has
// rm- and a decimal number without leading zeros, where 0 itself is allowed. Name and type must
// both match: rm-99 stays because it is a file.
const PlantedEntry kPlanted[] = {
        // The service's own shapes.
        {".zylvndhal-0123456789abcdef", false, true},
        {"a/.zylvndhal-ffffffffffffffff", false, true},
        {"a/b/.zylvndhal-rm-1234", true, true},
        {".zylvndhal-rm-0", true, true},
        // Look-alikes a client may have made.
        {".zylvndhal-0123456789abcde", false, false},    // 15 digits
        {".zylvndhal-0123456789abcdef0", false, false},  // 17 digits
        {".zylvndhal-0123456789ABCDEF", false, false},   // upper case
        {".zylvndhal-0123456789abcdeg", false, false},
        {"x.zylvndhal-0123456789abcdef", false, false},
        {".zylvndhal-rm-", true, false},
        {".zylvndhal-rm-012", true, false},
        {".zylvndhal-rm-12a", true, false},
        {".zylvndhal-rm-99", false, false},              // a file, not a directory
        {"a/.zylvndhal-fedcba9876543210", true, false},  // a directory, not a file
        {"a/plain", false, false},
};

class DropboxScanTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // create_directories answers true only if it made something, so a tree left from before
        // would fail the assertion below.
        std::filesystem::remove_all(kTop);
        ASSERT_TRUE(std::filesystem::create_directories(kTop));
        mTop.reset(open(kTop.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(mTop.ok());
    }
    void TearDown() override { std::filesystem::remove_all(kTop); }

    // Makes missing parents first. A planted file holds five bytes, which the counting test relies
    // on. A planted directory must not exist yet, so it has to be planted before anything below
    // it.
    static void plant(const std::string& path, bool directory) {
        const std::string full = kTop + "/" + path;
        std::filesystem::create_directories(std::filesystem::path(full).parent_path());
        if (directory) {
            ASSERT_TRUE(std::filesystem::create_directories(full)) << path;
            zyltest::writeFile(full + "/inside", "x");
        } else {
            zyltest::writeFile(full, "12345");
        }
    }

    android::base::unique_fd mTop;
};

// Builds the expected tree from a snapshot taken before the scan by cutting out each row marked as
// removed, then compares it with what is left on disk. This catches a leftover that stayed as well
// as a look-alike that went.
TEST_F(DropboxScanTest, RemovesOnlyTheServiceHiddenNamesOfAnEarlierRun) {
    for (const PlantedEntry& entry : kPlanted) plant(entry.path, entry.directory);
    Snapshot expected = zyltest::treeSnapshot(kTop);
    size_t removed = 0;
    for (const PlantedEntry& entry : kPlanted) {
        if (!entry.removed) continue;
        ++removed;
        const std::string path = kTop + "/" + entry.path;
        for (auto it = expected.begin(); it != expected.end();) {
            // The slash keeps siblings apart. Without it the 16-digit name would also match the
            // 17-digit look-alike that begins with the same characters, and drop it from the
            // expected tree.
            const bool inside = it->first == path || it->first.rfind(path + "/", 0) == 0;
            it = inside ? expected.erase(it) : std::next(it);
        }
    }
    const DropboxScanResult result = scanDropbox(mTop.get(), afterEverything());
    EXPECT_EQ(zyltest::treeSnapshot(kTop), expected);
    // A removed directory counts once, whatever it held, so the figure equals the number of rows.
    EXPECT_EQ(result.leftoversRemoved, removed);
    EXPECT_TRUE(result.complete);
}

TEST_F(DropboxScanTest, EntriesOfTheRunningServiceStay) {
    // Read before planting. The clock may not have ticked since, so an entry whose time equals the
    // start must stay too, not just a later one.
    const timespec startedAt = coarseNow();
    for (const PlantedEntry& entry : kPlanted) plant(entry.path, entry.directory);
    const Snapshot before = zyltest::treeSnapshot(kTop);
    const DropboxScanResult result = scanDropbox(mTop.get(), startedAt);
    EXPECT_EQ(zyltest::treeSnapshot(kTop), before);
    EXPECT_EQ(result.leftoversRemoved, 0u);
}

// The files one, two and empty make three, with 5 + 5 + 0 = 10 bytes. The leftover's five bytes go
// with it and are not counted, nor are the fifo and the link, which are no regular files.
TEST_F(DropboxScanTest, CountsTheRegularFilesThatStay) {
    plant("one", false);
    plant("d/two", false);
    plant("d/.zylvndhal-0000000000000001", false);
    zyltest::writeFile(kTop + "/d/empty", "");
    ASSERT_EQ(mkfifo((kTop + "/fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink("one", (kTop + "/link").c_str()), 0);
    const DropboxScanResult result = scanDropbox(mTop.get(), afterEverything());
    EXPECT_EQ(result.files, 3u);
    EXPECT_EQ(result.bytes, 10u);
    EXPECT_EQ(result.leftoversRemoved, 1u);
}

TEST_F(DropboxScanTest, DirectoriesBeyondTheOpenLevelsAreLeftAndReported) {
    // The top and three levels below it fit; the fourth does not.
    plant("1/2/3/.zylvndhal-0000000000000002", false);
    plant("1/2/3/4/.zylvndhal-0000000000000003", false);
    // Here rm-7 comes into being as a parent directory. Its removal goes down through deep, which
    // is still within the four levels, and counts as one leftover beside the file in 1/2/3.
    plant("1/.zylvndhal-rm-7/deep/er", false);
    DropboxScanLimits limits;
    limits.maxOpenLevels = 4;
    const DropboxScanResult result = scanDropbox(mTop.get(), afterEverything(), limits);
    EXPECT_FALSE(zyltest::exists(kTop + "/1/2/3/.zylvndhal-0000000000000002"));
    EXPECT_TRUE(zyltest::exists(kTop + "/1/2/3/4/.zylvndhal-0000000000000003"));
    EXPECT_FALSE(zyltest::exists(kTop + "/1/.zylvndhal-rm-7"));
    EXPECT_EQ(result.leftoversRemoved, 2u);
    // Only the directory 4 is reported; the scan doesn't enter it, so the leftover inside neither
    // goes nor counts.
    EXPECT_EQ(result.directoriesTooDeep, 1u);
    EXPECT_FALSE(result.complete);
}

// The flag is set before the scan begins, so even a leftover at the very top has to survive.
TEST_F(DropboxScanTest, StopEndsTheScanAndSaysSo) {
    plant(".zylvndhal-0000000000000004", false);
    const std::atomic<bool> stop{true};
    const DropboxScanResult result =
            scanDropbox(mTop.get(), afterEverything(), DropboxScanLimits{}, &stop);
    EXPECT_FALSE(result.complete);
    EXPECT_TRUE(zyltest::exists(kTop + "/.zylvndhal-0000000000000004"));
}

TEST_F(DropboxScanTest, LeavesTheCallersDescriptorOpen) {
    scanDropbox(mTop.get(), afterEverything());
    // fcntl would answer -1 for a closed descriptor; the exact value also shows that the
    // close-on-exec flag from SetUp is still set.
    EXPECT_EQ(fcntl(mTop.get(), F_GETFD), FD_CLOEXEC);
}

}  // namespace
