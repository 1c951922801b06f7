// The dropbox's quota and reserve: a write that would cross either is
// refused before its bytes are written, with the method's failure answer,
// the old file intact and one warning; writes and removals keep the count.
// The sandbox mounts a tmpfs of 16 MiB as the root (see CMakeLists.txt).
#include <fmq/MessageQueue.h>
#include <gtest/gtest.h>
#include <posix/ProcessFd.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Files.h"
#include "LogCapture.h"
#include "OwnWriteContext.h"
#include "storage/DropboxPath.h"
#include "storage/DropboxScan.h"
#include "storage/DropboxUsage.h"
#include "storage/QueueChannel.h"
#include "storage/QueueOwner.h"
#include "storage/Storage.h"
#include "vnddata/NetworkStatsSpool.h"

namespace {

namespace storage = ::vendor::tevo::hardware::zylvndhal::storage;
namespace vnddata = ::vendor::tevo::hardware::zylvndhal::vnddata;
namespace posix = ::zylvndhal::posix;
using ::android::base::unique_fd;
using ::android::hardware::kSynchronizedReadWrite;
using ::android::hardware::MessageQueue;
using storage::DropboxLimits;
using storage::DropboxUsage;
using zyltest::LogCapture;
using zyltest::LogLine;
using ByteQueue = MessageQueue<uint8_t, kSynchronizedReadWrite>;

constexpr uint64_t kMiB = uint64_t{1} << 20;
const std::string kRoot = zyltest::kRoot;
const std::string kDir = "/shared/1503";

std::string pidAndUid() {
    return "pid " + std::to_string(getpid()) + " (uid " + std::to_string(getuid()) + ")";
}

std::string quotaWarning(uint64_t quota, uint64_t asked, uint64_t room) {
    return "dropbox: the quota of " + std::to_string(quota) + " bytes refuses " + pidAndUid() +
           ": " + std::to_string(asked) + " bytes asked, " + std::to_string(room) +
           " bytes of room left";
}

std::string reserveWarning(uint64_t reserve, uint64_t asked, uint64_t room) {
    return "dropbox: the reserve of " + std::to_string(reserve) + " free bytes refuses " +
           pidAndUid() + ": " + std::to_string(asked) + " bytes asked, " + std::to_string(room) +
           " bytes of room left";
}

std::vector<LogLine> warnings(const LogCapture& log) {
    std::vector<LogLine> found;
    for (const LogLine& line : log.serviceLines()) {
        if (line.priority == ANDROID_LOG_WARN) found.push_back(line);
    }
    return found;
}

LogLine W(std::string message) {
    return {ANDROID_LOG_WARN, zyltest::kTag, std::move(message)};
}

uint64_t freeBytes() {
    struct statvfs fs = {};
    EXPECT_EQ(statvfs(kRoot.c_str(), &fs), 0);
    return static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
}

// The three ways bytes from a client become a file, aimed at a path below
// the root (the spool has its own).
struct Writer {
    const char* name;
    std::string callerPath;
    std::function<bool(const std::string& bytes)> write;
};

class DropboxLimitsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        zyltest::makeDirs(kRoot + kDir);
        mContext.usage.setLimits({});
        recount();
    }
    void TearDown() override {
        mContext.usage.setLimits({});
        storage::removeTree(mContext.usage, kRoot.c_str());
    }

    // What the start-up scan does: the account from the tree as it is.
    void recount() {
        DropboxUsage& usage = mContext.usage;
        android::base::unique_fd root(open(kRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(root.ok());
        const DropboxUsage::CountMark mark = usage.beginCount();
        timespec now = {};
        clock_gettime(CLOCK_REALTIME_COARSE, &now);
        const storage::DropboxScanResult result = storage::scanDropbox(root.get(), now);
        usage.setCounted(mark, result.bytes, result.files);
    }

    bool push(const std::string& callerPath, const std::string& bytes) {
        ByteQueue client(bytes.size());
        // This process attaches and reads, as it names itself.
        const unique_fd self = posix::openProcessFd(getpid());
        const storage::CallerProcess caller{getpid(), self.get(),
                                            posix::processKey(self.get(), getpid())};
        storage::AttachedQueue attached =
                storage::attachQueue(*client.getDesc(), posix::openProcessFd(getpid()), getpid(),
                                     [](const storage::QueueOwner*) {});
        if (attached.queue == nullptr) return false;
        if (!client.write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) {
            return false;
        }
        const bool stored = storage::readQueueInto(mContext.get(), caller, attached.queue.get(),
                                                   attached.owner.get(), callerPath,
                                                   static_cast<int32_t>(bytes.size()));
        EXPECT_EQ(client.availableToRead(), 0u) << "the queued bytes were not consumed";
        return stored;
    }

    std::vector<Writer> writers() {
        return {
                {"write_data", kDir + "/data",
                 [this](const std::string& bytes) {
                     const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
                     return storage::writeData(mContext.get(), kDir + "/data", data, bytes.size(),
                                               static_cast<uint32_t>(bytes.size()));
                 }},
                {"push", kDir + "/pushed",
                 [this](const std::string& bytes) { return push(kDir + "/pushed", bytes); }},
                {"spool", "/shared/1503/nwstats.tmp",
                 [this](const std::string& bytes) {
                     const uint32_t size = static_cast<uint32_t>(bytes.size());
                     std::string record = {static_cast<char>(size >> 24),
                                           static_cast<char>(size >> 16),
                                           static_cast<char>(size >> 8), static_cast<char>(size)};
                     return vnddata::storeNetworkStats(mContext.get(), record + bytes) == 0;
                 }},
        };
    }

    zyltest::OwnWriteContext mContext;
    LogCapture mLog;
};

TEST_F(DropboxLimitsTest, QuotaStoresWhatFitsAndRefusesTheRest) {
    const uint64_t quota = 8 * kMiB;
    mContext.usage.setLimits({quota, 0});
    const std::vector<uint8_t> mebibyte(kMiB, 'm');
    int stored = 0;
    for (int i = 0; i < 16; ++i) {
        const std::string path = kDir + "/file" + std::to_string(i);
        if (storage::writeData(mContext.get(), path, mebibyte.data(), kMiB, kMiB)) {
            ++stored;
        } else {
            EXPECT_FALSE(zyltest::exists(kRoot + path));
        }
    }
    EXPECT_EQ(stored, 8);
    const std::vector<LogLine> refusals = warnings(mLog);
    ASSERT_EQ(refusals.size(), 8u);
    EXPECT_EQ(refusals[0], W(quotaWarning(quota, kMiB, 0)));
    EXPECT_EQ(mContext.usage.figures().bytes, 8 * kMiB);
    EXPECT_EQ(mContext.usage.figures().files, 8u);
}

TEST_F(DropboxLimitsTest, EachWriterRefusedByTheQuotaKeepsTheOldFile) {
    for (const Writer& writer : writers()) {
        SCOPED_TRACE(writer.name);
        const std::string old(100 * 1024, 'o');
        zyltest::writeFile(kRoot + writer.callerPath, old);
        recount();
        const uint64_t used = mContext.usage.figures().bytes;
        mContext.usage.setLimits({used + 1000, 0});
        mLog.clear();
        const std::string bigger(old.size() + 1001, 'n');
        EXPECT_FALSE(writer.write(bigger));
        EXPECT_EQ(zyltest::readFile(kRoot + writer.callerPath), old);
        EXPECT_EQ(warnings(mLog),
                  std::vector<LogLine>{W(quotaWarning(used + 1000, bigger.size(), 1000))});
        // Growing by what is left is admitted: a replacement counts only its growth.
        const std::string fits(old.size() + 1000, 'f');
        EXPECT_TRUE(writer.write(fits));
        EXPECT_EQ(zyltest::readFile(kRoot + writer.callerPath), fits);
        EXPECT_EQ(mContext.usage.figures().bytes, used + 1000);
        mContext.usage.setLimits({});
    }
}

TEST_F(DropboxLimitsTest, ReserveRefusesBeforeWritingAndKeepsTheOldFile) {
    const uint64_t reserve = 4 * kMiB;
    mContext.usage.setLimits({0, reserve});
    for (const Writer& writer : writers()) {
        SCOPED_TRACE(writer.name);
        zyltest::writeFile(kRoot + writer.callerPath, "old");
        const uint64_t room = freeBytes() - reserve;
        mLog.clear();
        const std::string tooMuch(room + 4096, 'r');
        EXPECT_FALSE(writer.write(tooMuch));
        EXPECT_EQ(zyltest::readFile(kRoot + writer.callerPath), "old");
        EXPECT_EQ(warnings(mLog),
                  std::vector<LogLine>{W(reserveWarning(reserve, tooMuch.size(), room))});
        EXPECT_GE(freeBytes(), reserve + room) << "bytes were written before the refusal";
    }
}

// The figure of a push of 32 MiB onto a file system of 16 MiB.
TEST_F(DropboxLimitsTest, ReserveRefusesAPushLargerThanTheFileSystem) {
    mContext.usage.setLimits({0, 4 * kMiB});
    zyltest::writeFile(kRoot + kDir + "/big", "old");
    EXPECT_FALSE(push(kDir + "/big", std::string(32 * kMiB, 'p')));
    EXPECT_EQ(zyltest::readFile(kRoot + kDir + "/big"), "old");
    EXPECT_EQ(warnings(mLog).size(), 1u);
}

TEST_F(DropboxLimitsTest, RemovalFreesQuotaAtOnce) {
    mContext.usage.setLimits({2 * kMiB, 0});
    const std::vector<uint8_t> mebibyte(kMiB, 'm');
    ASSERT_EQ(storage::updateDirectory(mContext.get(), kDir + "/sub", true), 0);
    ASSERT_TRUE(storage::writeData(mContext.get(), kDir + "/sub/a", mebibyte.data(), kMiB, kMiB));
    ASSERT_TRUE(storage::writeData(mContext.get(), kDir + "/b", mebibyte.data(), kMiB, kMiB));
    EXPECT_FALSE(storage::writeData(mContext.get(), kDir + "/c", mebibyte.data(), kMiB, kMiB));
    ASSERT_EQ(storage::updateDirectory(mContext.get(), kDir + "/sub", false), 0);
    EXPECT_TRUE(storage::writeData(mContext.get(), kDir + "/c", mebibyte.data(), kMiB, kMiB));
    // A write of no bytes removes its file, and frees its room too.
    EXPECT_FALSE(storage::writeData(mContext.get(), kDir + "/b", nullptr, 0, 0));
    EXPECT_TRUE(storage::writeData(mContext.get(), kDir + "/d", mebibyte.data(), kMiB, kMiB));
    EXPECT_EQ(mContext.usage.figures().files, 2u);
}

TEST_F(DropboxLimitsTest, ACountBelowZeroAsksForANewCount) {
    // A file made behind the service's back and removed through it.
    zyltest::makeDirs(kRoot + kDir + "/outside");
    zyltest::writeFile(kRoot + kDir + "/outside/f", std::string(1000, 'x'));
    mContext.usage.takeRecountRequest(std::chrono::milliseconds(0));
    ASSERT_EQ(storage::updateDirectory(mContext.get(), kDir + "/outside", false), 0);
    EXPECT_TRUE(mContext.usage.takeRecountRequest(std::chrono::milliseconds(0)));
    recount();
    EXPECT_EQ(mContext.usage.figures().bytes, 0u);
}

}  // namespace
