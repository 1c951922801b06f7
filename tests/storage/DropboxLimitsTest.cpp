// The dropbox's quota and reserve: a write that would cross either is
// refused before its bytes are written, with the method's failure answer,
// the old file intact and one warning; writes and removals keep the count.
// The sandbox mounts a tmpfs of 16 MiB as the root (see CMakeLists.txt).
#include <fmq/MessageQueue.h>
#include <gtest/gtest.h>
#include <posix/LogRateLimit.h>
#include <posix/ProcessFd.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/ServiceTexts.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Files.h"
#include "LogCapture.h"
#include "OwnWriteContext.h"
#include "ServiceLines.h"
#include "TreeSnapshot.h"
#include "stats/RefusalCounts.h"
#include "storage/DropboxPath.h"
#include "storage/DropboxScan.h"
#include "storage/DropboxUsage.h"
#include "storage/QueueChannel.h"
#include "storage/QueueOwner.h"
#include "storage/Storage.h"
#include "vnddata/NetworkStatsSpool.h"

namespace {

namespace storage = ::vendor::tevo::hardware::zylvndhal::storage;
namespace texts = ::vendor::tevo::hardware::zylvndhal::V1_0::texts;
namespace stats = ::vendor::tevo::hardware::zylvndhal::stats;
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

// Drives the storage functions directly with a write context that carries the caller, the usage
// account and a record. The account holds the limits and the counted bytes and files; a write asks
// it for room, and a refusal leaves the old file, a warning and, in the later tests, a count per
// reason. Files planted with writeFile bypass the account, so recount must run before figures that
// depend on them are read. The refusal counts live as long as the process, so tests compare them
// with their value before the call.
constexpr uint64_t kMiB = uint64_t{1} << 20;
const std::string kRoot = zyltest::kRoot;
const std::string kDir = "/shared/1503";

using ull = unsigned long long;

// The arguments follow the order of the text: limit, process, uid, size asked for, room left. The
// process and uid are the test's own, since it acts as the client.
std::string quotaWarning(uint64_t quota, uint64_t asked, uint64_t room) {
    return zyltest::formatted(texts::kQuotaRefuses, ull(quota), getpid(), getuid(), ull(asked),
                              ull(room));
}

// Here room is the free space above the reserve, not the whole free space.
std::string reserveWarning(uint64_t reserve, uint64_t asked, uint64_t room) {
    return zyltest::formatted(texts::kReserveRefuses, ull(reserve), getpid(), getuid(), ull(asked),
                              ull(room));
}

// Lines of other priorities are dropped, so a test can compare refusals whatever else was logged.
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

// f_bavail leaves out blocks kept for privileged users. The reserve test computes its room from
// this figure and expects the same number in the warning.
uint64_t freeBytes() {
    struct statvfs fs = {};
    EXPECT_EQ(statvfs(kRoot.c_str(), &fs), 0);
    return static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
}

// The three ways bytes from a client become a file, aimed at a path below
// the root (the spool has its own).
struct Writer {
    const char* name;
    // Where the bytes end up, so that a test can plant an old file there and read the result.
    // write does not take it: the function already aims at the same file.
    std::string callerPath;
    // True when the bytes were stored.
    std::function<bool(const std::string& bytes)> write;
};

class DropboxLimitsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        zyltest::makeDirs(kRoot + kDir);
        // Empty limits switch quota, reserve and share off, so a test meets only the limits it
        // sets itself.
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
        // A failed ASSERT leaves only this function, not the test that called it.
        ASSERT_TRUE(root.ok());
        // File times as a rule come from the kernel's coarse clock, so a moment read from the same
        // clock can be compared with them.
        timespec now = {};
        clock_gettime(CLOCK_REALTIME_COARSE, &now);
        storage::countDropbox(usage, root.get(), now);
    }

    // Plays client and service in one process: makes a queue, attaches to it by its descriptor,
    // fills it from the client's side and has the service's side read it into the file. A failed
    // attach or queue write also answers false.
    bool push(const std::string& callerPath, const std::string& bytes) {
        // The queue is as large as the bytes, so one write takes them whole and nobody has to read
        // while it runs.
        ByteQueue client(bytes.size());
        // This process attaches and reads, as it names itself.
        const unique_fd self = posix::openProcessFd(getpid());
        // caller gets the descriptor's number while self stays its owner, so self must live until
        // readQueueInto has returned.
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
        // Holds for a refused push too: bytes left in the queue would be taken for the start of
        // the next push.
        EXPECT_EQ(client.availableToRead(), 0u) << "the queued bytes were not consumed";
        return stored;
    }

    // The functions capture the fixture, so they must not outlive the test. Each has a file of its
    // own, so one writer's old file is not another's.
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
                     // The record starts with its length in four bytes, highest first: 103400
                     // bytes give 00 01 93 E8. The length does not reach the file, as the tests
                     // read back only the bytes.
                     std::string record = {static_cast<char>(size >> 24),
                                           static_cast<char>(size >> 16),
                                           static_cast<char>(size >> 8), static_cast<char>(size)};
                     // Zero is success here, unlike the bool of the other two, so it is turned
                     // round.
                     return vnddata::storeNetworkStats(mContext.get(), record + bytes) == 0;
                 }},
        };
    }

    zyltest::OwnWriteContext mContext;
    LogCapture mLog;
};

TEST_F(DropboxLimitsTest, QuotaStoresWhatFitsAndRefusesTheRest) {
    const uint64_t quota = 8 * kMiB;
    // The first figure is the quota and the second the reserve; zero means no such limit.
    mContext.usage.setLimits({quota, 0});
    const std::vector<uint8_t> mebibyte(kMiB, 'm');
    int stored = 0;
    for (int i = 0; i < 16; ++i) {
        const std::string path = kDir + "/file" + std::to_string(i);
        if (storage::writeData(mContext.get(), path, mebibyte.data(), kMiB, kMiB)) {
            ++stored;
        } else {
            // A refusal leaves no empty or half-written file under the new name.
            EXPECT_FALSE(zyltest::exists(kRoot + path));
        }
    }
    EXPECT_EQ(stored, 8);
    // Eight refusals; one peer's refusal lines are bounded, the first as it stands.
    const std::vector<LogLine> refusals = warnings(mLog);
    ASSERT_EQ(refusals.size(), size_t{zylvndhal::posix::LogRateLimit::kBurstPerPeer});
    // The ninth write finds 8 MiB of 8 MiB used, so it asks for 1 MiB with a room of 0.
    EXPECT_EQ(refusals[0], W(quotaWarning(quota, kMiB, 0)));
    // The refused writes left no trace in the account.
    EXPECT_EQ(mContext.usage.figures().bytes, 8 * kMiB);
    EXPECT_EQ(mContext.usage.figures().files, 8u);
}

TEST_F(DropboxLimitsTest, EachWriterRefusedByTheQuotaKeepsTheOldFile) {
    for (const Writer& writer : writers()) {
        SCOPED_TRACE(writer.name);
        const std::string old(100 * 1024, 'o');
        zyltest::writeFile(kRoot + writer.callerPath, old);
        recount();
        // Includes the files of the writers before this one, which stay in place through the loop.
        const uint64_t used = mContext.usage.figures().bytes;
        // Leaves exactly 1000 bytes, so growth by 1001 is refused and growth by 1000 admitted.
        mContext.usage.setLimits({used + 1000, 0});
        mLog.clear();
        const std::string bigger(old.size() + 1001, 'n');
        EXPECT_FALSE(writer.write(bigger));
        EXPECT_EQ(zyltest::readFile(kRoot + writer.callerPath), old);
        // The warning names the whole new size, not the growth: 102400 + 1001 = 103401 asked, with
        // a room of 1000.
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
        // Measured after the old file is planted, since that file takes space of its own.
        const uint64_t room = freeBytes() - reserve;
        mLog.clear();
        // 4096 bytes more than may be taken without touching the reserve.
        const std::string tooMuch(room + 4096, 'r');
        EXPECT_FALSE(writer.write(tooMuch));
        EXPECT_EQ(zyltest::readFile(kRoot + writer.callerPath), "old");
        EXPECT_EQ(warnings(mLog),
                  std::vector<LogLine>{W(reserveWarning(reserve, tooMuch.size(), room))});
        // reserve + room is the free space measured before the call, so any bytes left behind
        // would make the figure smaller.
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
    // Room for two files of 1 MiB: "sub/a" and "b" fill it, so "c" is refused until "sub" is gone.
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
    // "c" and "d" are left; "sub/a" and "b" are gone.
    EXPECT_EQ(mContext.usage.figures().files, 2u);
}

TEST_F(DropboxLimitsTest, ACountBelowZeroAsksForANewCount) {
    // A file made behind the service's back and removed through it.
    zyltest::makeDirs(kRoot + kDir + "/outside");
    // The account does not know these 1000 bytes, so taking them off at the removal leads below
    // zero.
    zyltest::writeFile(kRoot + kDir + "/outside/f", std::string(1000, 'x'));
    // Takes a request that may be waiting already, so that the one found below comes from the
    // removal.
    mContext.usage.takeRecountRequest(std::chrono::milliseconds(0));
    ASSERT_EQ(storage::updateDirectory(mContext.get(), kDir + "/outside", false), 0);
    EXPECT_TRUE(mContext.usage.takeRecountRequest(std::chrono::milliseconds(0)));
    recount();
    EXPECT_EQ(mContext.usage.figures().bytes, 0u);
}

}  // namespace

namespace {

using stats::RefusalCounts;
using stats::RefusalReason;

constexpr uid_t kUidA = 10001;
constexpr uid_t kUidB = 10002;

// The counts belong to one object for the whole process and keep what earlier tests added, so
// callers look at the difference.
uint64_t refusalsOf(RefusalReason reason) {
    return RefusalCounts::get().figures().byReason[static_cast<size_t>(reason)];
}

// Gives the text of the uid's latest refusal, or an empty string if it has none.
std::string latestTextOf(uid_t uid) {
    for (const stats::LatestRefusal& latest : RefusalCounts::get().figures().latest) {
        if (latest.uid == static_cast<int64_t>(uid)) return latest.text;
    }
    return "";
}

// Every way a client names an entry, each with the answer that means failure.
struct NamedCall {
    const char* name;
    // Turns the different failure answers, false for writes and -1 for the others, into true.
    std::function<bool(const std::string& path)> fails;
};

// Calls made as a uid of the test's choosing.
class DropboxFairnessTest : public DropboxLimitsTest {
  protected:
    // Built anew for each call, so a changed mUid counts from the next call on, while the account
    // and the record stay the fixture's. push uses mContext.get() instead, so mUid does not reach
    // it.
    storage::WriteContext ctx() { return {{getpid(), mUid}, mContext.usage, mContext.record}; }

    // Only the uid named in the context; the process itself never changes its own.
    uid_t mUid = getuid();
};

class DropboxNamesTest : public DropboxFairnessTest {
  protected:
    std::vector<NamedCall> calls() {
        const std::string bytes = "bytes";
        const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
        return {
                {"write_data",
                 [this, data](const std::string& path) {
                     return !storage::writeData(ctx(), path, data, 5, 5);
                 }},
                {"push", [this](const std::string& path) { return !push(path, "queued"); }},
                {"update_property",
                 [this](const std::string& path) {
                     return storage::updateProperty(ctx(), path, 3) == -1;
                 }},
                {"mkdir",
                 [this](const std::string& path) {
                     return storage::updateDirectory(ctx(), path, true) == -1;
                 }},
                {"rmtree",
                 [this](const std::string& path) {
                     return storage::updateDirectory(ctx(), path, false) == -1;
                 }},
        };
    }
};

TEST_F(DropboxNamesTest, HiddenNamesAreRefusedBeforeAnythingIsTouched) {
    struct Case {
        std::string path;
        std::string reserved;
    };
    // The hidden name stands last, in the middle and first, and between doubled and trailing
    // slashes. The second field is the one part of the path that the log and the client's text
    // must name.
    const Case cases[] = {
            {kDir + "/.zylvndhal-0123456789abcdef", ".zylvndhal-0123456789abcdef"},
            {kDir + "/.zylvndhal-rm-4242", ".zylvndhal-rm-4242"},
            {kDir + "/.zylvndhal-rm-4242/inside", ".zylvndhal-rm-4242"},
            {"/.zylvndhal-rm-1/x/y", ".zylvndhal-rm-1"},
            {kDir + "//.zylvndhal-ffffffffffffffff/", ".zylvndhal-ffffffffffffffff"},
    };
    // What a refused call would have acted on, there already.
    zyltest::makeDirs(kRoot + kDir + "/.zylvndhal-rm-4242/inside");
    zyltest::writeFile(kRoot + kDir + "/.zylvndhal-rm-4242/inside/f", "a client's, from before");
    zyltest::writeFile(kRoot + kDir + "/.zylvndhal-0123456789abcdef", "a client's, from before");
    // Taken once and compared after each call, so a change made by any of them shows at the call
    // that made it.
    const auto before = zyltest::treeSnapshot(kRoot);
    for (const NamedCall& call : calls()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(call.name) + " " + c.path);
            mLog.clear();
            // Read again for each pair of call and path, since each refusal must add exactly one.
            const uint64_t refused = refusalsOf(RefusalReason::kReservedName);
            EXPECT_TRUE(call.fails(c.path));
            EXPECT_EQ(zyltest::treeSnapshot(kRoot), before);
            const LogLine expected{ANDROID_LOG_ERROR, zyltest::kTag,
                                   std::string(texts::kReservedName) + ": " + c.reserved};
            // Only errors are compared, so lines of other priorities do not matter here.
            std::vector<LogLine> errors;
            for (const LogLine& line : mLog.serviceLines()) {
                if (line.priority == ANDROID_LOG_ERROR) errors.push_back(line);
            }
            EXPECT_EQ(errors, std::vector<LogLine>{expected});
            EXPECT_EQ(refusalsOf(RefusalReason::kReservedName), refused + 1);
            // The name is set between two fixed parts of the text. getuid() is right because mUid
            // is left at its first value.
            EXPECT_EQ(latestTextOf(getuid()), texts::kReservedNameRefusedText + c.reserved +
                                                      texts::kReservedNameRefusedTextEnd);
        }
    }
}

TEST_F(DropboxNamesTest, LookAlikesAndNamesAfterAZeroByteStayTheClients) {
    // The zero byte is added as a string of length one, because a literal would end at it. The
    // file system sees only the path up to "plain", so the hidden name behind it must not count.
    const std::string zeroThenHidden =
            kDir + "/plain" + std::string(1, '\0') + "/.zylvndhal-0123456789abcdef";
    // Near misses: a number with a leading zero, capital hex digits, a letter in front and no
    // number at all. None of them may be refused.
    for (const std::string& path :
         {kDir + "/.zylvndhal-rm-012", kDir + "/.zylvndhal-0123456789ABCDEF",
          kDir + "/x.zylvndhal-0123456789abcdef", kDir + "/.zylvndhal-rm-", zeroThenHidden}) {
        SCOPED_TRACE(path);
        const std::vector<uint8_t> bytes(10, 'b');
        EXPECT_TRUE(storage::writeData(ctx(), path, bytes.data(), bytes.size(), bytes.size()));
        // The path names a plain file by now; 0 instead of -1 shows that the name itself was
        // accepted.
        EXPECT_EQ(storage::updateDirectory(ctx(), path, false), 0);
    }
}

// The figure of the closing note: quota 16 MiB, share 50 %; one uid writes
// until refused, another then stores 20 of 20.
TEST_F(DropboxFairnessTest, AShareLeavesRoomForAnotherUid) {
    const uint64_t quota = 16 * kMiB;
    // The third figure is the share in percent: 50 % of 16 MiB lets one uid hold 8 MiB.
    mContext.usage.setLimits({quota, 0, 50});
    recount();
    const std::vector<uint8_t> piece(256 * 1024, 'p');
    int storedA = 0;
    {
        mUid = kUidA;
        // 64 pieces of 256 KiB would fill the whole quota, so the share must stop the loop first,
        // after 8 MiB / 256 KiB = 32 pieces.
        for (int i = 0; i < 64; ++i) {
            const std::string path = kDir + "/a" + std::to_string(i);
            // Stopping at the first refusal keeps the log at one warning, which is compared below.
            if (!storage::writeData(ctx(), path, piece.data(), piece.size(), piece.size())) break;
            ++storedA;
        }
        // Share and held size are both 8 MiB because the pieces fill the share exactly, with
        // nothing left over.
        EXPECT_EQ(latestTextOf(kUidA), zyltest::formatted(texts::kShareRefusedText, 50u, kUidA,
                                                          "8 MiB", "8 MiB", "0 B"));
        // Its own file replaced by one of the same size needs no more room.
        EXPECT_TRUE(
                storage::writeData(ctx(), kDir + "/a0", piece.data(), piece.size(), piece.size()));
    }
    EXPECT_EQ(storedA, 32);
    EXPECT_EQ(mContext.usage.heldBy(kUidA).bytes, static_cast<int64_t>(8 * kMiB));
    // 262144 is the size of one piece, 256 KiB, and 0 the room left in the share.
    const std::string shareWarning = zyltest::formatted(texts::kShareRefuses, ull(8 * kMiB), 50u,
                                                        getpid(), kUidA, ull(262144), ull(0));
    EXPECT_EQ(warnings(mLog), std::vector<LogLine>{W(shareWarning)});
    int storedB = 0;
    {
        mUid = kUidB;
        for (int i = 0; i < 20; ++i) {
            const std::string path = kDir + "/b" + std::to_string(i);
            storedB += storage::writeData(ctx(), path, piece.data(), piece.size(), piece.size())
                               ? 1
                               : 0;
        }
    }
    // 20 pieces are 5 MiB; with the other uid's 8 MiB that makes 13 MiB, below the quota of 16
    // MiB.
    EXPECT_EQ(storedB, 20);
    // After a restart the files' marks tell who holds what.
    recount();
    // One process made the files of both uids, so the count has to get the holder from the marks.
    EXPECT_EQ(mContext.usage.heldBy(kUidA).bytes, static_cast<int64_t>(8 * kMiB));
    EXPECT_EQ(mContext.usage.heldBy(kUidB).bytes, static_cast<int64_t>(5 * kMiB));
    {
        mUid = kUidA;
        // The share is still full after the new count, so the limit outlasts the loss of the old
        // figures.
        EXPECT_FALSE(storage::writeData(ctx(), kDir + "/a-more", piece.data(), piece.size(),
                                        piece.size()));
        // Removing its files frees its share.
        EXPECT_FALSE(storage::writeData(ctx(), kDir + "/a1", nullptr, 0, 0));
        EXPECT_TRUE(storage::writeData(ctx(), kDir + "/a-more", piece.data(), piece.size(),
                                       piece.size()));
    }
}

TEST_F(DropboxFairnessTest, RefusalsAreCountedPerReasonWithTheTextTheClientIsTold) {
    mContext.usage.setLimits({kMiB, 0});
    recount();
    const uint64_t quotaBefore = refusalsOf(RefusalReason::kQuota);
    const uint64_t confinementBefore = refusalsOf(RefusalReason::kConfinement);
    // One byte over the quota, while the second write asks for a single byte and can fail only for
    // its path.
    const std::vector<uint8_t> big(kMiB + 1, 'q');
    EXPECT_FALSE(storage::writeData(ctx(), kDir + "/big", big.data(), big.size(), big.size()));
    EXPECT_FALSE(storage::writeData(ctx(), "/shared/../x", big.data(), 1, 1));
    EXPECT_EQ(refusalsOf(RefusalReason::kQuota), quotaBefore + 1);
    EXPECT_EQ(refusalsOf(RefusalReason::kConfinement), confinementBefore + 1);
    // The later refusal has taken the place of the quota's text: one text is kept per uid, while
    // the counts go on per reason.
    EXPECT_EQ(latestTextOf(getuid()),
              "refused: a dropbox path must start with \"/\" and hold no \"..\"");
}

// A count runs while files are written, replaced and removed in every part
// of the tree: it must end with what the tree holds, each change counted
// once, whichever side of the walk it fell on.
TEST_F(DropboxFairnessTest, ACountMadeWhileTheServiceWritesIsExact) {
    // 40 directories with 20 files each give the count 800 files to walk, so that writes can fall
    // on either side of it.
    constexpr int kDirectories = 40;
    for (int d = 0; d < kDirectories; ++d) {
        const std::string dir = kDir + "/d" + std::to_string(d);
        ASSERT_EQ(storage::updateDirectory(ctx(), dir, true), 0);
        for (int f = 0; f < 20; ++f)
            zyltest::writeFile(kRoot + dir + "/old" + std::to_string(f), "o");
    }
    std::vector<uint8_t> bytes(3000, 'w');
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        // Shared by both threads, hence atomic. The counter clears it only once its walk is over.
        std::atomic<bool> counting{true};
        std::thread counter([this, &counting] {
            recount();
            counting = false;
        });
        // Goes on as long as the count runs, and for at least 50 steps, so there are changes even
        // if the count ends at once.
        for (int i = 0; counting || i < 50; ++i) {
            // 7 and 40 have no common factor, so 40 steps in a row reach all 40 directories; round
            // shifts where they start.
            const std::string dir = kDir + "/d" + std::to_string((i * 7 + round) % kDirectories);
            // Sizes run from 1000 to 5000 bytes, so a replacement may grow, shrink or keep its
            // file.
            bytes.resize(1000 + static_cast<size_t>(i % 5) * 1000);
            switch (i % 4) {
                case 0:
                case 1:
                    // The answers are not checked: what counts is that the account agrees with the
                    // tree at the end, whether a call succeeded or not.
                    storage::writeData(ctx(), dir + "/w" + std::to_string(i % 13), bytes.data(),
                                       bytes.size(), bytes.size());
                    break;
                case 2:
                    // Names go by 11 here and by 13 above, so a removal may meet a file that is
                    // there or one that is not.
                    storage::writeData(ctx(), dir + "/w" + std::to_string(i % 11), nullptr, 0, 0);
                    break;
                case 3:
                    // Makes the directory when i / 4 is even and removes its tree when odd: i = 3
                    // makes, i = 7 removes.
                    storage::updateDirectory(ctx(), dir + "/sub", (i / 4) % 2 == 0);
                    storage::writeData(ctx(), dir + "/sub/s", bytes.data(), bytes.size(),
                                       bytes.size());
                    break;
            }
        }
        // Both the count and the writes have ended from here on; only then can the two figures be
        // compared.
        counter.join();
        const storage::DropboxFigures kept = mContext.usage.figures();
        android::base::unique_fd root(open(kRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // A second walk that is not given the account, so it shows what the tree holds without
        // using the kept figures.
        const storage::DropboxScanResult truth = storage::scanDropbox(root.get(), {});
        EXPECT_EQ(kept.bytes, truth.bytes);
        EXPECT_EQ(kept.files, truth.files);
    }
}

TEST_F(DropboxFairnessTest, AStoredFileChangedOutsideAsksForANewCount) {
    mContext.usage.setLimits({8 * kMiB, 0});
    const std::vector<uint8_t> bytes(1000, 's');
    ASSERT_TRUE(storage::writeData(ctx(), kDir + "/s", bytes.data(), bytes.size(), bytes.size()));
    // Takes a request that may be waiting, so that only the next write can cause the one expected
    // below.
    mContext.usage.takeRecountRequest(std::chrono::milliseconds(0));
    zyltest::writeFile(kRoot + kDir + "/s", std::string(5000, 'x'));
    // The account holds 1000 bytes for this file, but the write replaces one of 5000. It still
    // succeeds, and the difference leads to the request for a new count.
    ASSERT_TRUE(storage::writeData(ctx(), kDir + "/s", bytes.data(), bytes.size(), bytes.size()));
    EXPECT_TRUE(mContext.usage.takeRecountRequest(std::chrono::milliseconds(0)));
}

}  // namespace
