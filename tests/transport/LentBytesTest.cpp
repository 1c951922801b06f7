// Byte vectors built in memory the transport lends: they arrive as written,
// travel as their own memfd (an ordinary vector is still copied), can no
// longer be changed once a call sent them, and leave nothing behind in the
// process whatever became of the calls.
#include <android-base/unique_fd.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <hidl/LentBytes.h>
#include <hidl/TransportLimits.h>
#include <hidl/transport/OutOfLineBytes.h>
#include <hidl/transport/Wire.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "EchoZylvndhal.h"
#include "LentMemory.h"
#include "Patience.h"
#include "ThreadProbe.h"
#include "TransportFixture.h"

namespace zyltest {
namespace {

using ::android::base::unique_fd;
using ::android::hardware::LentBytes;
using ::android::hardware::details::kMaxStreamedVectorBytes;
using ::android::hardware::details::LentMemory;
using ::android::hardware::details::MappedMemfd;
using ::android::hardware::details::WireWriter;

// Exercises lent memory in two ways: through a running service, where vectors go out by proxy and
// are compared with lastCall(), and on a bare WireWriter, where the carried fd and the moment of
// sealing can be seen. lend() supplies patterned buffers to both, and LentMemory::find() leads
// from a vector's address to the memfd behind it. The state followed throughout is whether a
// buffer is writable: writing its vector into a frame leaves it so, while sealLentBytes() or a
// call that gets as far as sending ends it. Cases that kill the service need a new one before the
// next case runs.
constexpr size_t kLong = (size_t{1} << 20) + 3;

// A buffer of size bytes, filled with a pattern.
std::optional<LentBytes> lend(size_t size) {
    std::string why;
    std::optional<LentBytes> bytes = LentBytes::make(size, &why);
    if (!bytes) ADD_FAILURE() << why;
    for (size_t i = 0; bytes && i < size; ++i) {
        // The i / 509 term breaks the 256-byte period that i * 13 alone would have, so displaced
        // pages show: offset 0 holds 0, but offset 4096 holds 8 (4096 * 13 is 0 modulo 256, plus
        // 4096 / 509 = 8).
        bytes->data()[i] = static_cast<uint8_t>(i * 13 + i / 509);
    }
    return bytes;
}

// The lent memory's fds and mappings in this process, as /proc shows them.
struct Holdings {
    size_t fds = 0;
    size_t mappings = 0;
};

// Counts by name in /proc, so it sees every such memfd of the process, not one buffer's. A test
// that compares exact counts must have no other lent buffer alive.
Holdings lentHoldings() {
    const std::string name = std::string("memfd:") + LentMemory::kMemfdName;
    Holdings held;
    DIR* fds = opendir("/proc/self/fd");
    while (dirent* entry = fds != nullptr ? readdir(fds) : nullptr) {
        char target[256] = {};
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        // readlink() adds no terminator; the zeroed array and the size less one leave a zero at
        // the end. Entries that are no links, such as "." and "..", fail here and are passed over.
        if (readlink(link.c_str(), target, sizeof(target) - 1) > 0 &&
            std::string(target).find(name) != std::string::npos) {
            ++held.fds;
        }
    }
    if (fds != nullptr) closedir(fds);
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        if (line.find(name) != std::string::npos) ++held.mappings;
    }
    return held;
}

// Every thread of process pid is stopped (SIGSTOP takes effect a moment after kill()).
bool allStopped(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (dir == nullptr) return false;
    // One thread in another state, or one whose stat can't be read because it just ended, makes
    // the answer false; the caller is expected to ask again.
    bool stopped = true;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream stat(tasks + "/" + entry->d_name + "/stat");
        std::string line;
        std::getline(stat, line);
        // The state follows the command's closing parenthesis.
        const size_t end = line.rfind(')');
        // In "12 (a) b) T 1" the last parenthesis closes the command, since a command may hold one
        // itself; the state letter stands two characters after it.
        if (end == std::string::npos || end + 2 >= line.size() || line[end + 2] != 'T') {
            stopped = false;
        }
    }
    closedir(dir);
    return stopped;
}

// The text lastCall() must give after send(data). The size appears twice: once as the vector's
// length, once as the separate count argument that send() derives from it.
std::string writeCall(const hidl_vec<uint8_t>& data) {
    return "write_data_to_vendor_dropbox " + describeBytes("/lent", 5) + " " +
           std::to_string(data.size()) + " " + std::to_string(fingerprint(data)) + " " +
           std::to_string(data.size());
}

class LentBytesTest : public TransportTest {
  protected:
    Return<bool> send(const hidl_vec<uint8_t>& data) {
        return mProxy->write_data_to_vendor_dropbox("/lent", data,
                                                    static_cast<uint32_t>(data.size()));
    }
};

TEST_F(LentBytesTest, ArriveByteForByteAndAgainWhenSentAgain) {
    // The sizes straddle the places where handling may change: a single byte, one byte past a
    // 4096-byte page, the streaming limit and one above it, then long vectors with and without a
    // partial last page.
    for (const size_t size : {size_t{1}, size_t{4097}, size_t{kMaxStreamedVectorBytes},
                              size_t{kMaxStreamedVectorBytes + 1}, kLong, size_t{16} << 20}) {
        SCOPED_TRACE("lent vector of " + std::to_string(size) + " bytes");
        std::optional<LentBytes> bytes = lend(size);
        ASSERT_TRUE(bytes);
        const hidl_vec<uint8_t> written = bytes->vector();  // a copy, to compare with
        // The second round sends memory that the first has already sealed, which must work just as
        // well.
        for (int call = 0; call < 2; ++call) {
            EXPECT_EQ(send(bytes->vector()), true);
            EXPECT_EQ(lastCall(), writeCall(written));
        }
        EXPECT_FALSE(bytes->writable());
    }
}

TEST_F(LentBytesTest, CannotBeChangedOnceSent) {
    std::optional<LentBytes> lent = lend(kLong);
    ASSERT_TRUE(lent);
    LentBytes& bytes = *lent;
    const hidl_vec<uint8_t> written = bytes.vector();
    ASSERT_EQ(send(bytes.vector()), true);
    EXPECT_EQ(bytes.data(), nullptr);

    // data() is null by now, so the address has to come from the vector, which stays readable.
    std::shared_ptr<LentMemory> memory = LentMemory::find(bytes.vector().data(), bytes.size());
    ASSERT_NE(memory, nullptr);
    const int seals = fcntl(memory->fd(), F_GET_SEALS);
    EXPECT_EQ(seals & (F_SEAL_WRITE | F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW),
              F_SEAL_WRITE | F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW);
    // The vector gives const access only; the cast recreates the pointer a caller could have kept
    // from before the call.
    auto* page = const_cast<uint8_t*>(bytes.vector().data());
    EXPECT_NE(mprotect(page, 4096, PROT_READ | PROT_WRITE), 0) << "the mapping made writable";
    EXPECT_LT(pwrite(memory->fd(), "x", 1, 0), 0) << "written through the fd";
    EXPECT_EQ(mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, memory->fd(), 0), MAP_FAILED)
            << "mapped writable again";
    // Punching a hole would zero the page without any write. KEEP_SIZE must go with PUNCH_HOLE, or
    // the call would fail for its flags and prove nothing about the seals.
    EXPECT_NE(fallocate(memory->fd(), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0, 4096), 0)
            << "a hole punched";
    // A write through the caller's old pointer faults (in a child, which it kills).
    const pid_t writer = forkClient([page] {
        *reinterpret_cast<volatile uint8_t*>(page) = 0x5a;
        // Reached only if the store went through, so exit status 0 means the memory could still be
        // changed.
        return 0;
    });
    EXPECT_NE(waitClient(writer), 0) << "the old pointer still writes";

    // After the attempts above the same bytes must still arrive, which shows that none of them
    // left a mark.
    EXPECT_EQ(send(bytes.vector()), true);
    EXPECT_EQ(lastCall(), writeCall(written));
}

// Whatever became of the calls, the process holds the memory only while the
// caller does: one fd and one mapping, none once the buffer goes.
TEST_F(LentBytesTest, LeavesNothingBehindOnAnyPath) {
    struct Case {
        const char* name;
        std::function<void(const LentBytes&)> use;
        // False once a call got as far as sealing, even if it then failed: the peer might already
        // hold the memfd.
        bool writableAfter;
    };
    const std::vector<Case> cases = {
            {"answered", [this](const LentBytes& bytes) { EXPECT_EQ(send(bytes.vector()), true); },
             false},
            {"refused before it is sent",
             [this](const LentBytes& bytes) {
                 // One byte over the limit makes the first argument fail, so the frame is never
                 // sent and the vector beside it stays unsealed.
                 const std::string tooLong(android::hardware::kMaxBlobBytes + 1, 'p');
                 EXPECT_FALSE(
                         mProxy->write_data_to_vendor_dropbox(tooLong, bytes.vector(), 1).isOk());
             },
             true},
            {"service gone before the call",
             [this](const LentBytes& bytes) {
                 mService->stop(SIGKILL);
                 EXPECT_FALSE(send(bytes.vector()).isOk());
             },
             false},
            {"connection broken with the memfd in flight",
             [this](const LentBytes& bytes) {
                 // A stopped service keeps its socket open but reads nothing, so the request and
                 // its memfd stay queued in the kernel.
                 mService->signal(SIGSTOP);
                 ASSERT_TRUE(eventually([this] { return allStopped(mService->pid()); }));
                 std::atomic<pid_t> tid{0};
                 std::atomic<bool> done{false};
                 std::thread caller([&] {
                     tid = static_cast<pid_t>(syscall(SYS_gettid));
                     EXPECT_FALSE(send(bytes.vector()).isOk());
                     // Lets the wait below end if the call returns early instead of blocking for
                     // its reply.
                     done = true;
                 });
                 while (tid == 0) std::this_thread::yield();
                 // Waiting in recvmsg means the request has gone out. This is an EXPECT because an
                 // early return would destroy a joinable thread, which terminates the process.
                 EXPECT_TRUE(waitUntilInSystemCall(tid, SYS_recvmsg, [&] { return done.load(); }));
                 mService->stop(SIGKILL);
                 caller.join();
             },
             false},
            {"proxy gone",
             [this](const LentBytes& bytes) {
                 EXPECT_EQ(send(bytes.vector()), true);
                 mProxy = nullptr;
             },
             false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case on a service of its own: some end theirs.
        if (&c != &cases.front()) {
            // The proxy goes before the service it talks to. The lambdas reach both through this,
            // so they use whatever startService() puts in place.
            mProxy = nullptr;
            mService.reset();
            startService();
        }
        {
            // The inner block ends the buffer's life before the second count, which must then find
            // nothing.
            std::optional<LentBytes> bytes = lend(kLong);
            ASSERT_TRUE(bytes);
            c.use(*bytes);
            EXPECT_EQ(bytes->writable(), c.writableAfter);
            const Holdings held = lentHoldings();
            EXPECT_EQ(held.fds, 1u);
            EXPECT_EQ(held.mappings, 1u);
        }
        const Holdings left = lentHoldings();
        EXPECT_EQ(left.fds, 0u);
        EXPECT_EQ(left.mappings, 0u);
    }
}

// --- How the writer carries a vector, without a service ---

// The inode of the memfd a writer sends, 0 for none.
ino_t sentMemfd(const WireWriter& writer) {
    struct stat st = {};
    if (writer.fds().empty() || fstat(writer.fds().back(), &st) != 0) return 0;
    return st.st_ino;
}

ino_t inodeOf(int fd) {
    struct stat st = {};
    return fstat(fd, &st) == 0 ? st.st_ino : 0;
}

TEST(LentBytesWriterTest, OnlyVectorsFromTheBuffersStartTravelAsItsMemfd) {
    struct Case {
        // Returns a reference because the first case must hand over the buffer's own vector; a
        // returned copy would be an ordinary vector.
        const char* name;
        // The vector to write, made from the buffer (or beside it) into *view.
        std::function<const hidl_vec<uint8_t>&(LentBytes&, hidl_vec<uint8_t>* view)> vector;
        bool asLentMemfd;
    };
    const std::vector<Case> cases = {
            {"its vector",
             [](LentBytes& lent, hidl_vec<uint8_t>*) -> const hidl_vec<uint8_t>& {
                 return lent.vector();
             },
             true},
            {"a shorter vector from its start",
             [](LentBytes& lent, hidl_vec<uint8_t>* view) -> const hidl_vec<uint8_t>& {
                 // The view borrows the lent memory: 1048579 - 4096 = 1044483 bytes from the same
                 // start address, so the memfd can stand for it with a smaller length.
                 view->setToExternal(lent.data(), lent.size() - 4096);
                 return *view;
             },
             true},
            {"a vector from further in",
             [](LentBytes& lent, hidl_vec<uint8_t>* view) -> const hidl_vec<uint8_t>& {
                 // Same length as the case before, but the first byte lies 4096 into the memfd, so
                 // the bytes are expected in a memfd of their own.
                 view->setToExternal(lent.data() + 4096, lent.size() - 4096);
                 return *view;
             },
             false},
            {"an ordinary vector of the same bytes",
             [](LentBytes& lent, hidl_vec<uint8_t>* view) -> const hidl_vec<uint8_t>& {
                 *view = lent.vector();
                 // Assignment made a deep copy, so the address no longer leads to lent memory.
                 return *view;
             },
             false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<LentBytes> lent = lend(kLong);
        ASSERT_TRUE(lent);
        std::shared_ptr<LentMemory> memory = LentMemory::find(lent->vector().data(), 1);
        ASSERT_NE(memory, nullptr);
        hidl_vec<uint8_t> view;
        const hidl_vec<uint8_t>& value = c.vector(*lent, &view);
        WireWriter writer;
        writer.writeByteVector(value);
        ASSERT_FALSE(writer.failed()) << writer.error();
        EXPECT_EQ(writer.outOfLineSize(), value.size());
        // Must come before the comparison: both helpers give 0 on failure, and two zeros would
        // pass as the same memfd.
        ASSERT_NE(sentMemfd(writer), ino_t{0}) << "a long vector goes in a memfd";
        EXPECT_EQ(sentMemfd(writer) == inodeOf(memory->fd()), c.asLentMemfd);
        EXPECT_TRUE(lent->writable()) << "sealed before the frame goes";
        std::string why;
        // Succeeds too when the writer holds no lent memory and there is nothing to seal.
        EXPECT_TRUE(writer.sealLentBytes(&why)) << why;
        EXPECT_EQ(lent->writable(), !c.asLentMemfd) << "sealed only when sent as itself";
    }
}

TEST(LentBytesWriterTest, TheReceiverMapsTheMemfdOnlyOnceSealed) {
    std::optional<LentBytes> bytes = lend(kLong);
    ASSERT_TRUE(bytes);
    LentBytes& lent = *bytes;
    std::shared_ptr<LentMemory> memory = LentMemory::find(lent.vector().data(), lent.size());
    ASSERT_NE(memory, nullptr);
    // Stands in for the fd a receiver would get. Seals belong to the file, not the fd, so sealing
    // through the writer later also holds for this duplicate.
    unique_fd received(fcntl(memory->fd(), F_DUPFD_CLOEXEC, 0));
    MappedMemfd mapping;
    std::string why;
    EXPECT_FALSE(mapping.map(received, lent.size(), &why)) << "a memfd its owner still writes";
    WireWriter writer;
    writer.writeByteVector(lent.vector());
    ASSERT_FALSE(writer.failed()) << writer.error();
    ASSERT_TRUE(writer.sealLentBytes(&why)) << why;
    EXPECT_TRUE(mapping.map(received, lent.size(), &why)) << why;
    EXPECT_EQ(std::memcmp(mapping.data(), lent.vector().data(), lent.size()), 0);
    EXPECT_FALSE(mapping.map(received, lent.size() + 1, &why)) << "more bytes than it holds";
}

TEST(LentBytesWriterTest, PagesNeverWrittenAreNoHoles) {
    std::string why;
    // Made directly, since lend() would write to every page and hide the case.
    std::optional<LentBytes> untouched = LentBytes::make(kLong, &why);
    ASSERT_TRUE(untouched) << why;
    WireWriter writer;
    writer.writeByteVector(untouched->vector());
    ASSERT_TRUE(writer.sealLentBytes(&why)) << why;
    unique_fd received(fcntl(writer.fds().back(), F_DUPFD_CLOEXEC, 0));
    MappedMemfd mapping;
    EXPECT_TRUE(mapping.map(received, untouched->size(), &why)) << why;
    // Offset 1048578 lies in the partial last page, which must be mapped and read as zero.
    EXPECT_EQ(mapping.data()[kLong - 1], 0);
}

TEST(LentBytesWriterTest, RefusesSizesNoVectorHolds) {
    // Zero and one byte over the limit are the nearest sizes outside the allowed range; the
    // message must name the size asked for, as in "cannot lend 0 bytes".
    for (const size_t size : {size_t{0}, size_t{android::hardware::kMaxBlobBytes} + 1}) {
        std::string why;
        EXPECT_FALSE(LentBytes::make(size, &why));
        EXPECT_NE(why.find("cannot lend " + std::to_string(size) + " bytes"), std::string::npos)
                << why;
    }
}

}  // namespace
}  // namespace zyltest
