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
#include <vector>

#include "Files.h"
#include "HiddenEntries.h"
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

struct PlantedEntry {
    const char* path;  // below kTop; for a service removal, the directory it is made in
    enum Kind { kFile, kDirectory, kServiceTemporary, kServiceRemoval } kind;
    bool removed;  // the scan takes it as an earlier run's leftover
};

constexpr PlantedEntry::Kind kFile = PlantedEntry::kFile;
constexpr PlantedEntry::Kind kDirectory = PlantedEntry::kDirectory;

const PlantedEntry kPlanted[] = {
        // The service's own, marked as it marks them.
        {".zylvndhal-0123456789abcdef", PlantedEntry::kServiceTemporary, true},
        {"a/.zylvndhal-ffffffffffffffff", PlantedEntry::kServiceTemporary, true},
        {"a/b", PlantedEntry::kServiceRemoval, true},
        {"", PlantedEntry::kServiceRemoval, true},
        // The exact shapes, unmarked: a client stored them before they were refused.
        {".zylvndhal-00000000000000aa", kFile, false},
        {"c/.zylvndhal-rm-4242", kDirectory, false},
        // Look-alikes a client may have made.
        {".zylvndhal-0123456789abcde", kFile, false},    // 15 digits
        {".zylvndhal-0123456789abcdef0", kFile, false},  // 17 digits
        {".zylvndhal-0123456789ABCDEF", kFile, false},   // upper case
        {".zylvndhal-0123456789abcdeg", kFile, false},
        {"x.zylvndhal-0123456789abcdef", kFile, false},
        {".zylvndhal-rm-", kDirectory, false},
        {".zylvndhal-rm-012", kDirectory, false},
        {".zylvndhal-rm-12a", kDirectory, false},
        {".zylvndhal-rm-99", kFile, false},                    // a file, not a directory
        {"a/.zylvndhal-fedcba9876543210", kDirectory, false},  // a directory, not a file
        {"a/plain", kFile, false},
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

    // @return the planted entry's path
    static std::string plant(const PlantedEntry& entry) {
        const std::string full = *entry.path == '\0' ? kTop : kTop + "/" + entry.path;
        switch (entry.kind) {
            case PlantedEntry::kFile:
            case PlantedEntry::kDirectory:
                plant(entry.path, entry.kind == PlantedEntry::kDirectory);
                return full;
            case PlantedEntry::kServiceTemporary:
                std::filesystem::create_directories(std::filesystem::path(full).parent_path());
                zyltest::plantServiceTemporary(full, "12345");
                return full;
            case PlantedEntry::kServiceRemoval:
                std::filesystem::create_directories(full);
                return zyltest::plantServiceRemoval(full);
        }
        return full;
    }

    android::base::unique_fd mTop;
};

TEST_F(DropboxScanTest, RemovesOnlyTheServiceHiddenNamesOfAnEarlierRun) {
    std::vector<std::string> leftovers;
    for (const PlantedEntry& entry : kPlanted) {
        const std::string path = plant(entry);
        if (entry.removed) leftovers.push_back(path);
    }
    Snapshot expected = zyltest::treeSnapshot(kTop);
    size_t removed = 0;
    for (const std::string& path : leftovers) {
        ++removed;
        for (auto it = expected.begin(); it != expected.end();) {
            const bool inside = it->first == path || it->first.rfind(path + "/", 0) == 0;
            it = inside ? expected.erase(it) : std::next(it);
        }
    }
    const DropboxScanResult result = scanDropbox(mTop.get(), afterEverything());
    EXPECT_EQ(zyltest::treeSnapshot(kTop), expected);
    EXPECT_EQ(result.leftoversRemoved, removed);
    EXPECT_TRUE(result.complete);
}

TEST_F(DropboxScanTest, EntriesOfTheRunningServiceStay) {
    const timespec startedAt = coarseNow();
    for (const PlantedEntry& entry : kPlanted) plant(entry);
    const Snapshot before = zyltest::treeSnapshot(kTop);
    const DropboxScanResult result = scanDropbox(mTop.get(), startedAt);
    EXPECT_EQ(zyltest::treeSnapshot(kTop), before);
    EXPECT_EQ(result.leftoversRemoved, 0u);
}

TEST_F(DropboxScanTest, CountsTheRegularFilesThatStay) {
    plant("one", false);
    plant("d/two", false);
    zyltest::makeDirs(kTop + "/d");
    zyltest::plantServiceTemporary(kTop + "/d/.zylvndhal-0000000000000001", "12345");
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
    zyltest::makeDirs(kTop + "/1/2/3/4");
    zyltest::plantServiceTemporary(kTop + "/1/2/3/.zylvndhal-0000000000000002", "x");
    zyltest::plantServiceTemporary(kTop + "/1/2/3/4/.zylvndhal-0000000000000003", "x");
    const std::string removal = zyltest::plantServiceRemoval(kTop + "/1");
    zyltest::makeDirs(removal + "/deep");
    zyltest::writeFile(removal + "/deep/er", "x");
    DropboxScanLimits limits;
    limits.maxOpenLevels = 4;
    const DropboxScanResult result = scanDropbox(mTop.get(), afterEverything(), limits);
    EXPECT_FALSE(zyltest::exists(kTop + "/1/2/3/.zylvndhal-0000000000000002"));
    EXPECT_TRUE(zyltest::exists(kTop + "/1/2/3/4/.zylvndhal-0000000000000003"));
    EXPECT_FALSE(zyltest::exists(removal));
    EXPECT_EQ(result.leftoversRemoved, 2u);
    EXPECT_EQ(result.directoriesTooDeep, 1u);
    EXPECT_FALSE(result.complete);
}

TEST_F(DropboxScanTest, StopEndsTheScanAndSaysSo) {
    zyltest::plantServiceTemporary(kTop + "/.zylvndhal-0000000000000004", "x");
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
