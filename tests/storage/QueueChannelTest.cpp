// configure and request_read: the client's queue attached to the service, and
// the bytes it carries stored as whole files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <posix/ProcessFd.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/ServiceTexts.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Files.h"
#include "LogCapture.h"
#include "OwnWriteContext.h"
#include "QueueMappings.h"
#include "Sanitizers.h"
#include "ServiceLines.h"
#include "TreeSnapshot.h"
#include "ZylvndhalImpl.h"
#include "storage/QueueChannel.h"

namespace {

namespace texts = ::vendor::tevo::hardware::zylvndhal::V1_0::texts;

namespace posix = ::zylvndhal::posix;
namespace storage = ::vendor::tevo::hardware::zylvndhal::storage;
using ::android::sp;
using ::android::base::unique_fd;
using ::android::hardware::GrantorDescriptor;
using ::android::hardware::kSynchronizedReadWrite;
using ::android::hardware::MessageQueue;
using ::android::hardware::MQDescriptorSync;
using ::vendor::tevo::hardware::zylvndhal::V1_0::implementation::ZylvndhalImpl;
using zyltest::E;
using zyltest::I;
using zyltest::kRoot;
using zyltest::LogCapture;
using zyltest::LogLine;
using zyltest::queueMappings;
using zyltest::readFile;
using zyltest::treeSnapshot;
using zyltest::writeFile;
using ByteQueue = MessageQueue<uint8_t, kSynchronizedReadWrite>;
using Descriptor = MQDescriptorSync<uint8_t>;
using Lines = std::vector<LogLine>;

// Plays both sides of the byte queue in one process: the test owns the client queue, passes its
// descriptor to configure, writes bytes and calls request_read to have them stored under the root.
// The tests check the answer, the exact log lines, the stored file and the free space the client
// then sees, which shows how much was consumed. The log is cleared just before the call under
// test, so that only its own lines are compared. Later tests put hostile counters and descriptors
// in the client's place, count memory mappings to follow the queue's lifetime, and store a large
// file under a memory limit.
const std::string kRootPath = kRoot;
const std::string kOutside = "/tmp/outside";
constexpr size_t kRing = 64;
constexpr int32_t kMaxCount = std::numeric_limits<int32_t>::max();

// Byte i is first + 7 * i modulo 256, so pattern(3, 100) is 100, 107, 114. As 7 is odd, values
// repeat only after 256 bytes, and within one ring a shifted or swapped byte shows up.
std::string pattern(size_t count, uint8_t first = 0) {
    std::string bytes(count, '\0');
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>(first + i * 7);
    return bytes;
}

LogLine readLine(const std::string& path, int32_t count, int read) {
    return I(zyltest::formatted(texts::kRequestReadCalled, path.c_str(), count, read));
}

LogLine outcomeLine(int bres) {
    return I(zyltest::formatted(texts::kRequestReadAnswered, bres));
}

const LogLine kNotInitialized = E(texts::kQueueNotInitialized);
const LogLine kInvalid = E(texts::kInvalidParameter);
const LogLine kReadFailed = E(texts::kQueueReadFailed);
const LogLine kPathRefused = E(texts::kPathNotCorrect);
const LogLine kCantOpen = E(texts::kCannotOpenOutputFile);
const LogLine kNoQueue = E(texts::kNoQueueAttached);

// The client's view of the counters in its shared memory, to play a client
// that writes whatever it likes there.
class ClientCounters {
  public:
    explicit ClientCounters(const ByteQueue& client) : mDesc(*client.getDesc()) {
        mLength = Descriptor::memorySize(mDesc.getSize(), false);
        // MAP_SHARED on the queue's own fd makes a store here visible to the service at once. The
        // mapping starts at offset 0 because the grantors' offsets count from the start of that
        // memory.
        mBase = mmap(nullptr, mLength, PROT_READ | PROT_WRITE, MAP_SHARED, mDesc.handle()->data[0],
                     0);
        EXPECT_NE(mBase, MAP_FAILED);
    }
    ~ClientCounters() { munmap(mBase, mLength); }
    // A copy would unmap the same range a second time.
    ClientCounters(const ClientCounters&) = delete;
    ClientCounters& operator=(const ClientCounters&) = delete;

    std::atomic<uint64_t>& read() { return counter(Descriptor::READPTRPOS); }
    std::atomic<uint64_t>& write() { return counter(Descriptor::WRITEPTRPOS); }

  private:
    std::atomic<uint64_t>& counter(size_t index) {
        return *reinterpret_cast<std::atomic<uint64_t>*>(static_cast<uint8_t*>(mBase) +
                                                         mDesc.grantors()[index].offset);
    }

    Descriptor mDesc;
    void* mBase = nullptr;
    size_t mLength = 0;
};

// The client side in this process: a queue of kRing bytes whose descriptor
// the service gets.
class QueueChannelTest : public ::testing::Test {
  protected:
    // Plants a link under the root that leads to a file outside it. TearDown checks after each
    // test that the file still holds its bytes, so a write through the link fails whichever test
    // caused it.
    void SetUp() override {
        ASSERT_TRUE(mClient.isValid());
        zyltest::makeDirs(kOutside);
        writeFile(kOutside + "/file", "precious");
        zyltest::makeLink(kOutside + "/file", kRootPath + "/shared/link");
        mLog.clear();
    }

    void TearDown() override { EXPECT_EQ(readFile(kOutside + "/file"), "precious"); }

    bool configure() { return mService->configure(*mClient.getDesc()); }

    void send(const std::string& bytes) {
        // The write is all or nothing: it fails when fewer than bytes.size() slots are free, so a
        // test must not queue more than kRing bytes between reads.
        ASSERT_TRUE(mClient.write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    }

    sp<ZylvndhalImpl> mService = new ZylvndhalImpl();
    ByteQueue mClient{kRing};
    LogCapture mLog;
};

TEST_F(QueueChannelTest, WithoutAQueueEveryReadIsRefusedFirst) {
    // Counts 0 and -1 and the empty path are invalid on their own, yet the log must name the
    // queue: that check comes before the parameter checks.
    for (int32_t count : {16, 0, -1}) {
        for (const char* path : {"/shared/x", ""}) {
            mLog.clear();
            EXPECT_FALSE(mService->request_read(path, count));
            EXPECT_EQ(mLog.serviceLines(), Lines{kNotInitialized}) << path << " " << count;
        }
    }
    EXPECT_FALSE(zyltest::exists(kRootPath + "/shared/x"));
}

TEST_F(QueueChannelTest, InvalidParametersReadNothing) {
    ASSERT_TRUE(configure());
    send(pattern(8));
    const struct {
        const char* path;
        // The smallest int32_t is written as a subtraction because 2147483648 does not fit in an
        // int and cannot simply be negated.
        int32_t count;
    } cases[] = {{"/shared/x", 0}, {"/shared/x", -1}, {"/shared/x", -2147483647 - 1}, {"", 8}};
    for (const auto& c : cases) {
        mLog.clear();
        EXPECT_FALSE(mService->request_read(c.path, c.count));
        EXPECT_EQ(mLog.serviceLines(), Lines{kInvalid}) << c.path << " " << c.count;
    }
    EXPECT_EQ(mClient.availableToWrite(), kRing - 8) << "bytes were consumed";
}

struct Read {
    const char* name;
    size_t queued;
    std::string path;
    int32_t count;
    int read;                    // what the read line shows; 1: the bytes are consumed
    std::vector<LogLine> after;  // the lines after the read line
    // Also the answer expected from request_read.
    bool stored;
};

// The rows pin the order of work: bytes leave the queue before the path is judged or the file
// opened. A refused path or a failed open therefore still costs count bytes, while a read that
// finds too few takes none.
TEST_F(QueueChannelTest, ReadsAnswerLogAndConsumeAsDescribed) {
    zyltest::makeDirs(kRootPath + "/shared/1503");
    const Read cases[] = {
            {"exact count", 16, "/shared/1503/x.bin", 16, 1, {outcomeLine(1)}, true},
            {"fewer than queued", 20, "/shared/1503/x.bin", 5, 1, {outcomeLine(1)}, true},
            {"one byte", 1, "/shared/1503/x.bin", 1, 1, {outcomeLine(1)}, true},
            {"whole ring", kRing, "/shared/1503/x.bin", kRing, 1, {outcomeLine(1)}, true},
            {"too few queued", 10, "/shared/1503/x.bin", 16, 0, {kReadFailed}, false},
            {"nothing queued", 0, "/shared/1503/x.bin", 1, 0, {kReadFailed}, false},
            {"more than the ring", kRing, "/shared/1503/x.bin", kRing + 1, 0, {kReadFailed}, false},
            {"largest count", kRing, "/shared/1503/x.bin", kMaxCount, 0, {kReadFailed}, false},
            {"refused path", 8, "/a/../b", 8, 1, {kPathRefused}, false},
            {"relative path", 8, "a", 8, 1, {kPathRefused}, false},
            {"existing directory", 8, "/shared/1503", 8, 1, {kCantOpen}, false},
            {"missing parent", 8, "/missing/x", 8, 1, {kCantOpen}, false},
            {"link to a file outside", 8, "/shared/link", 8, 1, {kCantOpen}, false},
            {"the root", 8, "/", 8, 1, {kCantOpen}, false},
    };
    // Each row starts its pattern one higher, so bytes left from an earlier row cannot pass for
    // this row's.
    uint8_t first = 0;
    for (const Read& c : cases) {
        SCOPED_TRACE(c.name);
        // Attaching anew empties the ring. The second row leaves 15 of its 20 bytes behind, which
        // would otherwise upset the next row's counts.
        ASSERT_TRUE(configure());
        const std::string queued = pattern(c.queued, first++);
        send(queued);
        const auto tree = treeSnapshot(kRootPath);
        mLog.clear();

        EXPECT_EQ(mService->request_read(c.path, c.count), c.stored);
        Lines expected = {readLine(c.path, c.count, c.read)};
        expected.insert(expected.end(), c.after.begin(), c.after.end());
        EXPECT_EQ(mLog.serviceLines(), expected);
        const size_t consumed = c.read == 1 ? static_cast<size_t>(c.count) : 0;
        // For 20 queued and 5 read this is 64 - 20 + 5 = 49 free bytes; for 10 queued and a failed
        // read of 16 it is 64 - 10 + 0 = 54.
        EXPECT_EQ(mClient.availableToWrite(), kRing - c.queued + consumed);
        if (c.stored) {
            EXPECT_EQ(readFile(kRootPath + c.path), queued.substr(0, consumed));
            // The stored file goes before the trees are compared, so the check below also catches
            // any other file that a successful read leaves behind.
            ASSERT_EQ(std::remove((kRootPath + c.path).c_str()), 0);
        }
        EXPECT_EQ(treeSnapshot(kRootPath), tree);
    }
}

TEST_F(QueueChannelTest, TooFewBytesStayQueuedForTheNextRead) {
    ASSERT_TRUE(configure());
    send(pattern(10));
    // Asks for 6 bytes more than are queued. Nothing may be taken, or the read of 10 below would
    // come up short.
    EXPECT_FALSE(mService->request_read("/shared/x", 16));
    EXPECT_FALSE(zyltest::exists(kRootPath + "/shared/x"));
    mLog.clear();
    EXPECT_TRUE(mService->request_read("/shared/x", 10));
    EXPECT_EQ(mLog.serviceLines(), (Lines{readLine("/shared/x", 10, 1), outcomeLine(1)}));
    EXPECT_EQ(readFile(kRootPath + "/shared/x"), pattern(10));
}

TEST_F(QueueChannelTest, ConsecutiveReadsSplitTheQueueInOrder) {
    ASSERT_TRUE(configure());
    // 48 bytes in one write. The second file must begin with byte 24, whose value is 3 + 24 * 7 =
    // 171.
    const std::string bytes = pattern(2 * 24, 3);
    send(bytes);
    EXPECT_TRUE(mService->request_read("/shared/first", 24));
    EXPECT_TRUE(mService->request_read("/shared/second", 24));
    EXPECT_EQ(readFile(kRootPath + "/shared/first"), bytes.substr(0, 24));
    EXPECT_EQ(readFile(kRootPath + "/shared/second"), bytes.substr(24));
}

TEST_F(QueueChannelTest, BytesAcrossTheRingsEndAreStoredInOrder) {
    ASSERT_TRUE(configure());
    // Writing and reading 59 bytes leaves the ring empty with both counters at 59. The full ring
    // sent next is then split into 5 bytes at the end and 59 at the start, which the service has
    // to join in that order.
    send(pattern(kRing - 5));
    ASSERT_TRUE(mService->request_read("/shared/skip", kRing - 5));
    const std::string wrapping = pattern(kRing, 100);  // slots 59..63, then 0..58
    send(wrapping);
    EXPECT_TRUE(mService->request_read("/shared/wrapped", kRing));
    EXPECT_EQ(readFile(kRootPath + "/shared/wrapped"), wrapping);
}

TEST_F(QueueChannelTest, ReadReplacesAnExistingFileWhole) {
    // Far longer than the new content, so a file overwritten without being cut to 3 bytes would
    // keep a tail of x.
    writeFile(kRootPath + "/shared/old", std::string(200, 'x'));
    ASSERT_TRUE(configure());
    send("new");
    EXPECT_TRUE(mService->request_read("/shared/old", 3));
    EXPECT_EQ(readFile(kRootPath + "/shared/old"), "new");
}

TEST_F(QueueChannelTest, ConfigureAgainDiscardsWhatWasQueued) {
    ASSERT_TRUE(configure());
    send(pattern(12));
    mLog.clear();
    EXPECT_TRUE(configure());
    EXPECT_TRUE(mLog.serviceLines().empty());
    // The counters live in the shared memory, so the client sees the emptied ring without any call
    // of its own.
    EXPECT_EQ(mClient.availableToWrite(), kRing);
    EXPECT_FALSE(mService->request_read("/shared/x", 12));
    send("fresh");
    EXPECT_TRUE(mService->request_read("/shared/x", 5));
    EXPECT_EQ(readFile(kRootPath + "/shared/x"), "fresh");
}

TEST_F(QueueChannelTest, OverrunEmptiesTheQueue) {
    ASSERT_TRUE(configure());
    send(pattern(8));
    ClientCounters counters(mClient);
    // The read counter is still 0, so 67 bytes seem to be queued in a ring of 64. The count of 1
    // below is small enough that only the overrun can make the read fail.
    counters.write() = kRing + 3;  // more than a ring ahead of the reader
    mLog.clear();
    EXPECT_FALSE(mService->request_read("/shared/x", 1));
    EXPECT_EQ(mLog.serviceLines(), (Lines{readLine("/shared/x", 1, 0), kReadFailed}));
    // The failed read moves the read counter up to the write counter. That makes the ring empty
    // again, and the same queue works on without a new configure.
    EXPECT_EQ(counters.read(), kRing + 3) << "the overrun did not drop the queue";
    EXPECT_EQ(mClient.availableToWrite(), kRing);
    send("after");
    EXPECT_TRUE(mService->request_read("/shared/x", 5));
    EXPECT_EQ(readFile(kRootPath + "/shared/x"), "after");
}

// Whatever the client writes into the counters, a read fails or stores
// bytes of the ring; under AddressSanitizer any access outside it faults.
TEST_F(QueueChannelTest, CountersScribbledByTheClientNeverHarmTheService) {
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    // The counters run freely and wrap at 2^64. From kMax - 2, adding 64 gives a write counter of
    // 61 and still means a full ring; kMax - 9 and 20 are 30 bytes apart; kMax and 0 are 1 apart.
    // The other three pairs lie more than a ring apart.
    const struct {
        uint64_t read;
        uint64_t write;
    } cases[] = {{0, kMax},      {kMax, 0},
                 {100, 99},      {kMax - 2, kMax - 2 + kRing},
                 {kMax - 9, 20}, {1ull << 63, (1ull << 63) + kRing + 1}};
    ASSERT_TRUE(configure());
    ClientCounters counters(mClient);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "read " << c.read << " write " << c.write);
        for (int32_t count :
             {1, static_cast<int32_t>(kRing), static_cast<int32_t>(kRing + 1), kMaxCount}) {
            // Set again for each count, because the read before may have moved the read counter.
            counters.read() = c.read;
            counters.write() = c.write;
            // Unsigned subtraction gives the right distance across the wrap too: 20 - (2^64 - 10)
            // is 30.
            const uint64_t queued = c.write - c.read;
            const bool fits = queued <= kRing && static_cast<uint64_t>(count) <= queued;
            EXPECT_EQ(mService->request_read("/shared/x", count), fits) << count;
            if (fits) {
                // Only the size is compared, since the test never wrote these slots. An absent
                // file counts as 0 bytes and fails, as every count here is at least 1.
                EXPECT_EQ(readFile(kRootPath + "/shared/x").value_or("").size(), size_t(count));
            }
        }
    }
}

// What the client sends must describe a sealed memfd that covers every
// grantor; otherwise nothing is attached, and the earlier queue is gone too.
TEST_F(QueueChannelTest, UnusableDescriptorAttachesNoQueue) {
    struct Hostile {
        const char* name;
        std::vector<GrantorDescriptor> grantors;
        size_t quantum = 1;
        bool handle = true;
        bool sealed = true;
    };
    // The last two numbers are offset and extent: two 8-byte counters, then a ring from 16 to 16 +
    // 4080 = 4096, exactly the size of the memfd made below. An extent of 4081 would end one byte
    // past it.
    const std::vector<GrantorDescriptor> good = {{0, 0, 0, 8}, {0, 0, 8, 8}, {0, 0, 16, 4080}};
    const Hostile cases[] = {
            {"no handle", good, 1, false},
            {"two grantors", {good[0], good[1]}},
            {"quantum 2", good, 2},
            {"ring past the end", {good[0], good[1], {0, 0, 16, 4081}}},
            {"ring offset past the end", {good[0], good[1], {0, 0, 4100, 1}}},
            {"unsealed memfd", good, 1, true, false},
    };
    for (const Hostile& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts with a working queue, so that the refused descriptor has something to
        // displace.
        ASSERT_TRUE(configure());
        send("lost");
        ASSERT_EQ(queueMappings(), 6) << "the client's three regions and the service's";

        native_handle_t* handle = nullptr;
        if (c.handle) {
            int fd = memfd_create("hostile", MFD_CLOEXEC | MFD_ALLOW_SEALING);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(ftruncate(fd, 4096), 0);
            if (c.sealed) {
                // These seals fix the memfd's size for good. Without them a client could shrink it
                // after the size was checked, and touching the mapping past the new end would
                // raise SIGBUS.
                ASSERT_EQ(fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW), 0);
            }
            // native_handle_create only makes room for one fd and no ints; the fd is put in by
            // hand.
            handle = native_handle_create(1, 0);
            handle->data[0] = fd;
        }
        const Descriptor hostile(c.grantors, handle, c.quantum);
        mLog.clear();
        EXPECT_FALSE(mService->configure(hostile));
        EXPECT_EQ(mLog.serviceLines(), Lines{kNoQueue});
        EXPECT_EQ(queueMappings(), 3) << "the earlier queue is still mapped";
        mLog.clear();
        EXPECT_FALSE(mService->request_read("/shared/x", 4));
        EXPECT_EQ(mLog.serviceLines(), Lines{kNotInitialized});
        // Dropping the queue leaves the shared counters alone: the four bytes are still there, and
        // the client takes them back itself.
        EXPECT_EQ(mClient.availableToRead(), 4u);
        uint8_t drain[4];
        ASSERT_TRUE(mClient.read(drain, 4));
    }
}

TEST_F(QueueChannelTest, DestroyingTheServiceReleasesItsQueue) {
    ASSERT_TRUE(configure());
    EXPECT_EQ(queueMappings(), 6);
    // Drops the fixture's reference, the only one the test holds; the service's three mappings
    // must go with the object.
    mService.clear();
    EXPECT_EQ(queueMappings(), 3);
}

// The service may not hold a buffer of count bytes: a child process whose
// private memory may grow by a quarter of the file stores it all the same.
// (The ring is shared memory, which the limit does not count.) The
// sanitizers' own mappings cannot live under such a limit.
TEST(QueueChannelMemoryTest, LargeReadNeedsNoBufferOfItsSize) {
    if (zyltest::kThreadSanitizer) {
        GTEST_SKIP() << "RLIMIT_DATA leaves no room for ThreadSanitizer's shadow memory";
    }
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "RLIMIT_DATA and AddressSanitizer do not mix";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "RLIMIT_DATA and AddressSanitizer do not mix";
#endif
#endif
    constexpr size_t kLarge = 32 * 1024 * 1024;
    ByteQueue client(kLarge);
    ASSERT_TRUE(client.isValid());
    // The channel alone, told that this process attached the queue and
    // that the child reads in its name.
    zyltest::OwnWriteContext context;
    const unique_fd own = posix::openProcessFd(getpid());
    const storage::CallerProcess owner{getpid(), own.get(), posix::processKey(own.get(), getpid())};
    storage::AttachedQueue attached =
            storage::attachQueue(*client.getDesc(), posix::openProcessFd(getpid()), getpid(),
                                 [](const storage::QueueOwner*) {});
    ASSERT_NE(attached.queue, nullptr);
    ByteQueue::MemTransaction slots;
    ASSERT_TRUE(client.beginWrite(kLarge, &slots));
    std::memset(slots.getFirstRegion().getAddress(), 'L', kLarge);
    ASSERT_TRUE(client.commitWrite(kLarge));

    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::ifstream status("/proc/self/status");
        size_t dataKiB = 0;
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("VmData:", 0) == 0) dataKiB = std::stoul(line.substr(7));
        }
        const rlim_t limit = dataKiB * 1024 + kLarge / 4;
        const rlimit data = {limit, limit};
        if (dataKiB == 0 || setrlimit(RLIMIT_DATA, &data) != 0) _exit(2);
        if (malloc(kLarge) != nullptr) _exit(3);  // the limit does not hold
        // The queue is the parent's: the child reads it in the parent's name.
        _exit(storage::readQueueInto(context.get(), owner, attached.queue.get(),
                                     attached.owner.get(), "/shared/large",
                                     static_cast<int32_t>(kLarge))
                      ? 0
                      : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    ASSERT_NE(WEXITSTATUS(status), 2) << "no limit could be set";
    ASSERT_NE(WEXITSTATUS(status), 3) << "the limit let a buffer of the file's size through";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "request_read failed under the limit";
    const std::optional<std::string> stored = readFile(kRootPath + "/shared/large");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->size(), kLarge);
    EXPECT_EQ(stored->find_first_not_of('L'), std::string::npos);
    EXPECT_EQ(client.availableToWrite(), kLarge);
}

}  // namespace
