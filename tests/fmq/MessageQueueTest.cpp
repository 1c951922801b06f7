// The synchronized queue on its own: layout of the shared memory, all-or-
// nothing transfers, wrap-around, overrun and reset, and a reader built from
// a descriptor that a hostile peer made.
#include <android-base/unique_fd.h>
#include <fcntl.h>
#include <fmq/MessageQueue.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

namespace {

using ::android::base::unique_fd;
using ::android::hardware::GrantorDescriptor;
using ::android::hardware::kSynchronizedReadWrite;
using ::android::hardware::MessageQueue;
using ::android::hardware::MQDescriptorSync;
using ByteQueue = MessageQueue<uint8_t, kSynchronizedReadWrite>;
using Descriptor = MQDescriptorSync<uint8_t>;

// Counts up from first in uint8_t, so values would wrap to 0 after 255. For example, sequence(6,
// 10) gives 10 to 15.
std::vector<uint8_t> sequence(size_t count, uint8_t first = 0) {
    std::vector<uint8_t> bytes(count);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

// The fd is only borrowed: it still belongs to the queue's descriptor, so callers must neither
// close it nor use it after the queue is gone.
int memoryFd(const ByteQueue& queue) {
    return queue.getDesc()->handle()->data[0];
}

// The whole shared memory of a queue, as the peer process sees it: lets a
// test scribble the counters as a hostile client would.
class PeerView {
  public:
    explicit PeerView(const ByteQueue& queue) : mDesc(*queue.getDesc()) {
        struct stat st = {};
        EXPECT_EQ(fstat(memoryFd(queue), &st), 0);
        mLength = static_cast<size_t>(st.st_size);
        // MAP_SHARED makes a store through this view visible to the queues on the same memory;
        // with a private mapping the scribbled counters would never reach them. The view has its
        // own addresses, so its pointers cannot be compared with those a queue hands out.
        mBase = mmap(nullptr, mLength, PROT_READ | PROT_WRITE, MAP_SHARED, memoryFd(queue), 0);
        EXPECT_NE(mBase, MAP_FAILED);
    }
    ~PeerView() { munmap(mBase, mLength); }

    uint64_t& readCounter() { return counter(Descriptor::READPTRPOS); }
    uint64_t& writeCounter() { return counter(Descriptor::WRITEPTRPOS); }

  private:
    // The mapping starts at offset 0 of the memory, so a grantor's offset can be added to mBase
    // directly. The result is a plain reference without any synchronization, which suffices
    // because a test here drives both sides from one thread.
    uint64_t& counter(size_t index) {
        return *reinterpret_cast<uint64_t*>(static_cast<uint8_t*>(mBase) +
                                            mDesc.grantors()[index].offset);
    }

    Descriptor mDesc;
    void* mBase = nullptr;
    size_t mLength = 0;
};

TEST(MessageQueueTest, ClientQueueLivesInASealedMemfd) {
    ByteQueue queue(64);
    ASSERT_TRUE(queue.isValid());
    EXPECT_EQ(queue.getQuantumSize(), 1u);
    EXPECT_EQ(queue.getQuantumCount(), 64u);
    EXPECT_EQ(queue.availableToWrite(), 64u);
    EXPECT_EQ(queue.availableToRead(), 0u);
    EXPECT_EQ(queue.getEventFlagWord(), nullptr);

    const Descriptor* desc = queue.getDesc();
    ASSERT_NE(desc, nullptr);
    ASSERT_NE(desc->handle(), nullptr);
    EXPECT_EQ(desc->handle()->numFds, 1);
    EXPECT_EQ(desc->countGrantors(), 3u);
    EXPECT_EQ(desc->getQuantum(), 1u);
    EXPECT_EQ(desc->getSize(), 64u);

    const int fd = memoryFd(queue);
    // Masking first lets other seals be present, while the comparison still demands both of these;
    // a bare test for non-zero would pass with only one.
    EXPECT_EQ(fcntl(fd, F_GET_SEALS) & (F_SEAL_SHRINK | F_SEAL_GROW), F_SEAL_SHRINK | F_SEAL_GROW);
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    struct stat st = {};
    ASSERT_EQ(fstat(fd, &st), 0);
    EXPECT_EQ(static_cast<size_t>(st.st_size), Descriptor::memorySize(64, false));
    // The shrink seal must make the kernel refuse this with EPERM. Otherwise a peer that has the
    // ring mapped would get SIGBUS when it touches the pages cut off.
    EXPECT_NE(ftruncate(fd, 8), 0) << "the client could shrink the memory under a reader";
    EXPECT_EQ(errno, EPERM);
}

TEST(MessageQueueTest, EventFlagWordAddsAFourthGrantor) {
    ByteQueue queue(16, true);
    ASSERT_TRUE(queue.isValid());
    EXPECT_EQ(queue.getDesc()->countGrantors(), 4u);
    ASSERT_NE(queue.getEventFlagWord(), nullptr);
    ByteQueue reader(*queue.getDesc());
    ASSERT_TRUE(reader.isValid());
    // Stored through one queue object and loaded through the other, which shows that the word
    // lives in the shared memory and not in either object.
    queue.getEventFlagWord()->store(7);
    EXPECT_EQ(reader.getEventFlagWord()->load(), 7u);
}

TEST(MessageQueueTest, UnsatisfiableSizesGiveAnInvalidQueue) {
    // Zero leaves no ring at all, and the largest size_t cannot be allocated once room for the
    // counters is added. Both must end in an object that refuses transfers.
    for (size_t count : {size_t{0}, std::numeric_limits<size_t>::max()}) {
        ByteQueue queue(count);
        EXPECT_FALSE(queue.isValid()) << count;
        EXPECT_EQ(queue.getQuantumCount(), 0u);
        uint8_t byte = 0;
        EXPECT_FALSE(queue.write(&byte, 1));
        EXPECT_FALSE(queue.read(&byte, 1));
    }
}

TEST(MessageQueueTest, ElementsLargerThanOneByte) {
    MessageQueue<uint32_t, kSynchronizedReadWrite> queue(4);
    ASSERT_TRUE(queue.isValid());
    EXPECT_EQ(queue.getQuantumSize(), 4u);
    // Counts are in elements but the descriptor's size is in bytes: 4 elements of 4 bytes make 16.
    // The free space checked below is again in elements, 4 - 3 = 1.
    EXPECT_EQ(queue.getDesc()->getSize(), 16u);
    const uint32_t in[3] = {0xdeadbeef, 1, 0x01020304};
    uint32_t out[3] = {};
    for (int round = 0; round < 3; ++round) {  // wraps in the second round
        ASSERT_TRUE(queue.write(in, 3));
        EXPECT_EQ(queue.availableToWrite(), 1u);
        ASSERT_TRUE(queue.read(out, 3));
        EXPECT_EQ(std::vector<uint32_t>(out, out + 3), std::vector<uint32_t>(in, in + 3));
    }
}

TEST(MessageQueueTest, TransfersAreAllOrNothing) {
    ByteQueue queue(8);
    const std::vector<uint8_t> bytes = sequence(9, 1);
    // The filler 0xff does not occur among the values 1 to 9, so any byte copied by the refused
    // read below would show.
    std::vector<uint8_t> out(9, 0xff);

    EXPECT_FALSE(queue.write(bytes.data(), 9)) << "more than the ring holds";
    EXPECT_EQ(queue.availableToRead(), 0u);
    ASSERT_TRUE(queue.write(bytes.data(), 5));
    EXPECT_FALSE(queue.write(bytes.data(), 4)) << "only 3 slots are free";
    EXPECT_EQ(queue.availableToRead(), 5u);

    EXPECT_FALSE(queue.read(out.data(), 6));
    EXPECT_EQ(out, std::vector<uint8_t>(9, 0xff)) << "a failed read copied bytes";
    EXPECT_EQ(queue.availableToRead(), 5u) << "a failed read consumed bytes";
    ASSERT_TRUE(queue.read(out.data(), 5));
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 5), sequence(5, 1));
    EXPECT_EQ(queue.availableToWrite(), 8u);
    // A transfer of nothing succeeds even though the queue is empty at this point.
    EXPECT_TRUE(queue.read(out.data(), 0));
}

TEST(MessageQueueTest, WrapAroundExposesTwoRegions) {
    ByteQueue queue(8);
    std::vector<uint8_t> scratch(8);
    // Writing and reading 6 bytes leaves the queue empty but moves both counters to 6, so the next
    // write has only 2 slots before the end of the ring.
    ASSERT_TRUE(queue.write(sequence(6).data(), 6));
    ASSERT_TRUE(queue.read(scratch.data(), 6));
    ASSERT_TRUE(queue.write(sequence(6, 10).data(), 6));  // slots 6, 7, then 0..3

    ByteQueue::MemTransaction tx;
    ASSERT_TRUE(queue.beginRead(6, &tx));
    ASSERT_EQ(tx.getFirstRegion().getLength(), 2u);
    ASSERT_EQ(tx.getSecondRegion().getLength(), 4u);
    EXPECT_EQ(tx.getSecondRegion().getAddress() + 6, tx.getFirstRegion().getAddress())
            << "the second region starts at the ring's beginning";
    // Slots are numbered across both regions: 10 and 11 fill the first region, so slot 2 is the
    // first byte of the second, 12. Slot 6 lies past the transaction.
    EXPECT_EQ(*tx.getSlot(2), 12);
    EXPECT_EQ(tx.getSlot(6), nullptr);
    std::vector<uint8_t> out(6);
    // Start 1 plus 6 bytes would end at 7, beyond the 6 bytes of the transaction, so nothing may
    // be copied.
    EXPECT_FALSE(tx.copyFrom(out.data(), 1, 6));
    ASSERT_TRUE(tx.copyFrom(out.data(), 0, 6));
    EXPECT_EQ(out, sequence(6, 10));
    EXPECT_EQ(queue.availableToRead(), 6u) << "beginRead consumed bytes";
    ASSERT_TRUE(queue.commitRead(6));
    EXPECT_EQ(queue.availableToRead(), 0u);
    EXPECT_FALSE(queue.commitRead(1)) << "committed bytes that were never queued";
}

TEST(MessageQueueTest, WriteInPlace) {
    ByteQueue queue(4);
    ByteQueue::MemTransaction tx;
    // The ring holds 4, so 5 can never fit, however empty it is.
    EXPECT_FALSE(queue.beginWrite(5, &tx));
    ASSERT_TRUE(queue.beginWrite(3, &tx));
    const uint8_t bytes[] = {7, 8, 9};
    // copyTo puts the bytes into the ring itself, but a reader learns of them only through the
    // write counter, which commitWrite advances.
    ASSERT_TRUE(tx.copyTo(bytes, 0, 3));
    EXPECT_EQ(queue.availableToRead(), 0u) << "visible before the commit";
    ASSERT_TRUE(queue.commitWrite(3));
    uint8_t out[3] = {};
    ASSERT_TRUE(queue.read(out, 3));
    EXPECT_EQ(std::vector<uint8_t>(out, out + 3), std::vector<uint8_t>(bytes, bytes + 3));
}

TEST(MessageQueueTest, ReaderFromTheDescriptorSharesTheRing) {
    ByteQueue writer(16);
    ByteQueue reader(*writer.getDesc());
    ASSERT_TRUE(reader.isValid());
    EXPECT_EQ(reader.getQuantumCount(), 16u);
    // Rounds of 11 bytes on a ring of 16 start at slots 0, 11, 6, 1 and 12, so transfers with and
    // without a wrap are both covered. Each round continues the byte values of the one before, so
    // stale data would not match.
    for (int round = 0; round < 5; ++round) {
        const std::vector<uint8_t> bytes = sequence(11, static_cast<uint8_t>(round * 11));
        ASSERT_TRUE(writer.write(bytes.data(), bytes.size()));
        EXPECT_EQ(reader.availableToRead(), 11u);
        std::vector<uint8_t> out(11);
        ASSERT_TRUE(reader.read(out.data(), out.size()));
        EXPECT_EQ(out, bytes);
        EXPECT_EQ(writer.availableToWrite(), 16u);
    }
}

TEST(MessageQueueTest, ResetPointersDiscardsWhatWasQueued) {
    ByteQueue writer(16);
    ASSERT_TRUE(writer.write(sequence(5).data(), 5));
    {
        // With false, attaching to the descriptor leaves the counters alone, so the 5 bytes are
        // still there for the next reader.
        ByteQueue keeping(*writer.getDesc(), false);
        EXPECT_EQ(keeping.availableToRead(), 5u);
    }
    ByteQueue reader(*writer.getDesc(), true);
    EXPECT_EQ(reader.availableToRead(), 0u);
    EXPECT_EQ(writer.availableToWrite(), 16u);
    // Both counters must be back at 0. Looking at the raw memory tells this apart from a read
    // counter that merely caught up with the writer at 5, which would also look empty.
    PeerView peer(writer);
    EXPECT_EQ(peer.readCounter(), 0u);
    EXPECT_EQ(peer.writeCounter(), 0u);
}

TEST(MessageQueueTest, OverrunDropsEverythingQueued) {
    ByteQueue writer(8);
    ByteQueue reader(*writer.getDesc());
    PeerView peer(writer);
    ASSERT_TRUE(writer.write(sequence(3).data(), 3));
    // The read counter is still 0, so the memory now claims 12 queued bytes in a ring of 8. Asking
    // for the available space reports 0 on both sides and leaves the overrun standing.
    peer.writeCounter() = 3 + 8 + 1;  // more than a ring ahead
    EXPECT_EQ(reader.availableToRead(), 0u);
    EXPECT_EQ(writer.availableToWrite(), 0u);

    uint8_t out[8] = {};
    // The read fails, yet it repairs the queue by moving the read counter up to 12. That frees all
    // 8 slots, and the 2 bytes written next are the first ones delivered.
    EXPECT_FALSE(reader.read(out, 1));
    EXPECT_EQ(peer.readCounter(), peer.writeCounter()) << "the read counter did not jump";
    EXPECT_EQ(writer.availableToWrite(), 8u);
    ASSERT_TRUE(writer.write(sequence(2, 40).data(), 2));
    ASSERT_TRUE(reader.read(out, 2));
    EXPECT_EQ(out[0], 40);
    EXPECT_EQ(out[1], 41);
}

// Counters as a scribbling client leaves them: every transaction the reader
// is offered lies inside the ring, and more than the ring is never queued.
TEST(MessageQueueTest, WildCountersNeverLeadOutsideTheRing) {
    // A ring of 24 is not a power of two, so the 64-bit counter range is not a multiple of it. The
    // cases check bounds and lengths, not the bytes.
    constexpr size_t kRing = 24;
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    struct Case {
        uint64_t read;
        uint64_t write;
    } cases[] = {
            {0, kRing},     {kMax - 3, kMax - 3 + kRing},  // full, across the 64-bit wrap
            {kMax, 5},                                     // 6 queued across the wrap
            {7, 7 + 13},    {100, 99},                     // writer behind the reader
            {0, kRing + 1}, {0, kMax},
            {kMax, 0},      {12345678901234567ull, 12345678901234567ull + kRing},
    };
    ByteQueue writer(kRing);
    ByteQueue reader(*writer.getDesc());
    PeerView peer(writer);
    ByteQueue::MemTransaction tx;
    // Sets up a full ring from counter 0 so that a one-byte read yields the address of slot 0. The
    // limits have to come from the reader's own mapping, since PeerView maps the memory elsewhere.
    peer.readCounter() = 0;
    peer.writeCounter() = kRing;
    ASSERT_TRUE(reader.beginRead(1, &tx));
    const uint8_t* ringBegin = tx.getFirstRegion().getAddress();
    const uint8_t* ringEnd = ringBegin + kRing;

    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "read " << c.read << " write " << c.write);
        // Unsigned subtraction stays right across the 64-bit wrap: 5 - (2^64 - 1) gives 6. A
        // writer behind the reader, 99 - 100, gives 2^64 - 1, which is far more than the ring and
        // so counts as an overrun.
        const uint64_t queued = c.write - c.read;
        const bool consistent = queued <= kRing;
        peer.readCounter() = c.read;
        peer.writeCounter() = c.write;
        EXPECT_LE(reader.availableToRead(), kRing);
        EXPECT_LE(writer.availableToWrite(), kRing);
        for (size_t n : {size_t{1}, size_t{7}, kRing, kRing + 1, size_t{1} << 40}) {
            // Written anew for each size, because a reader that drops an overrun moves the read
            // counter, and the next size would then no longer test this case.
            peer.readCounter() = c.read;
            peer.writeCounter() = c.write;
            const bool offered = reader.beginRead(n, &tx);
            EXPECT_EQ(offered, consistent && n <= queued) << n;
            if (!offered) continue;
            const auto& first = tx.getFirstRegion();
            const auto& second = tx.getSecondRegion();
            EXPECT_EQ(first.getLength() + second.getLength(), n);
            EXPECT_GE(first.getAddress(), ringBegin);
            EXPECT_LE(first.getAddress() + first.getLength(), ringEnd);
            // A second region exists only when the transfer wraps, and it must then begin at slot
            // 0.
            if (second.getLength() != 0) {
                EXPECT_EQ(second.getAddress(), ringBegin);
                EXPECT_LE(second.getLength(), kRing);
            }
        }
        peer.readCounter() = c.read;
        peer.writeCounter() = c.write;
        std::vector<uint8_t> out(kRing);
        // Reading the whole ring succeeds only with exactly 24 bytes queued: fewer are too few,
        // and more are an overrun, after which the read counter must equal the write counter.
        EXPECT_EQ(reader.read(out.data(), kRing), queued == kRing);
        if (!consistent) {
            EXPECT_EQ(peer.readCounter(), c.write) << "overrun not dropped";
        }
    }
}

// A descriptor made by hand, as a hostile client could send it.
struct HostileCase {
    const char* name;
    std::vector<GrantorDescriptor> grantors;
    // The defaults match the accepted descriptor, so a case that changes only its grantors is
    // refused because of them and nothing else.
    size_t quantum = 1;
    int fds = 1;  // copies of the memory fd in the handle; -1: no handle at all
    enum Memory { kSealedMemfd, kUnsealedMemfd, kGrowSealOnly, kRegularFile } memory = kSealedMemfd;
};

constexpr uint64_t kMemorySize = 4096;

// Fields are flags, fd index, offset and extent. The order of the entries matters: read counter at
// 0, write counter at 8, then the ring from 16 to the end, 4080 bytes.
std::vector<GrantorDescriptor> goodGrantors() {
    return {{0, 0, 0, 8}, {0, 0, 8, 8}, {0, 0, 16, kMemorySize - 16}};
}

std::vector<GrantorDescriptor> with(size_t index, GrantorDescriptor grantor) {
    std::vector<GrantorDescriptor> grantors = goodGrantors();
    // Index 3, the event flag word, is not among the three good grantors, so the list grows to
    // four for it.
    if (index >= grantors.size()) grantors.resize(index + 1);
    grantors[index] = grantor;
    return grantors;
}

unique_fd makeMemory(HostileCase::Memory kind) {
    unique_fd fd;
    if (kind == HostileCase::kRegularFile) {
        fd.reset(open("/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    } else {
        // Without MFD_ALLOW_SEALING the kernel refuses to add seals later, and the sealed cases
        // could not be built.
        fd.reset(memfd_create("hostile", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    }
    EXPECT_GE(fd.get(), 0);
    // The size has to be set before the seals: a new memfd is empty, and the grow seal would
    // forbid extending it to 4096 bytes.
    EXPECT_EQ(ftruncate(fd.get(), kMemorySize), 0);
    if (kind == HostileCase::kSealedMemfd) {
        EXPECT_EQ(fcntl(fd.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW), 0);
    } else if (kind == HostileCase::kGrowSealOnly) {
        EXPECT_EQ(fcntl(fd.get(), F_ADD_SEALS, F_SEAL_GROW), 0);
    }
    return fd;
}

Descriptor makeDescriptor(const HostileCase& c) {
    if (c.fds < 0) return Descriptor(c.grantors, nullptr, c.quantum);
    unique_fd memory = makeMemory(c.memory);
    native_handle_t* handle = native_handle_create(c.fds, 0);
    // Each entry is a duplicate because memory closes its own fd on return; the duplicates in the
    // handle keep the file alive. With fds at 0 the handle exists but is empty.
    for (int i = 0; i < c.fds; ++i) handle->data[i] = fcntl(memory.get(), F_DUPFD_CLOEXEC, 0);
    return Descriptor(c.grantors, handle, c.quantum);
}

TEST(MessageQueueTest, HostileDescriptorsMapNothing) {
    constexpr uint32_t kMaxOffset = std::numeric_limits<uint32_t>::max();
    // The extremes make offset plus extent overflow. For the ring at offset 16 with extent 2^64 -
    // 1, the sum wraps to 15, which a plain comparison with 4096 would accept.
    constexpr uint64_t kMaxExtent = std::numeric_limits<uint64_t>::max();
    // The first entry must work, which shows that the helpers build a usable descriptor and that
    // the other entries fail for what they change. The limits are narrowly missed in places: a
    // counter at 4092 with 8 bytes ends at 4100, past 4096.
    const HostileCase cases[] = {
            {"a working descriptor, for reference", goodGrantors()},
            {"no handle", goodGrantors(), 1, -1},
            {"a handle without fds", goodGrantors(), 1, 0},
            {"two grantors", {{0, 0, 0, 8}, {0, 0, 8, 8}}},
            {"quantum 2", goodGrantors(), 2},
            {"quantum 0", goodGrantors(), 0},
            {"ring past the end", with(2, {0, 0, 16, kMemorySize})},
            {"ring offset past the end", with(2, {0, 0, 8192, 16})},
            {"offset and extent overflow", with(2, {0, 0, kMaxOffset, kMaxExtent - 100})},
            {"extent alone overflows", with(2, {0, 0, 16, kMaxExtent})},
            {"empty ring", with(2, {0, 0, 16, 0})},
            {"read counter past the end", with(0, {0, 0, 4092, 8})},
            {"write counter misaligned", with(1, {0, 0, 12, 8})},
            {"counter too small", with(0, {0, 0, 0, 4})},
            {"grantor names a missing fd", with(2, {0, 1, 16, 64})},
            {"event flag word past the end", with(3, {0, 0, 4094, 4})},
            {"unsealed memfd", goodGrantors(), 1, 1, HostileCase::kUnsealedMemfd},
            {"memfd that may still shrink", goodGrantors(), 1, 1, HostileCase::kGrowSealOnly},
            {"a regular file", goodGrantors(), 1, 1, HostileCase::kRegularFile},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.name);
        Descriptor desc = makeDescriptor(c);
        ByteQueue queue(desc);
        // The reference case is recognized by its address, so the loop has to bind by reference; a
        // copy would never match.
        const bool reference = &c == &cases[0];
        EXPECT_EQ(queue.isValid(), reference);
        if (reference) continue;
        EXPECT_EQ(queue.getQuantumCount(), 0u);
        EXPECT_EQ(queue.availableToRead(), 0u);
        EXPECT_EQ(queue.availableToWrite(), 0u);
        uint8_t byte = 0;
        // Made anew for each case, so that no address from an earlier transaction can remain in it
        // when the refused beginRead is checked.
        ByteQueue::MemTransaction tx;
        EXPECT_FALSE(queue.read(&byte, 1));
        EXPECT_FALSE(queue.write(&byte, 1));
        EXPECT_FALSE(queue.beginRead(1, &tx));
        EXPECT_EQ(tx.getFirstRegion().getAddress(), nullptr);
        EXPECT_FALSE(queue.commitRead(1));
        EXPECT_FALSE(queue.beginWrite(1, &tx));
        EXPECT_FALSE(queue.commitWrite(1));
    }
}

TEST(MQDescriptorTest, CopiesOwnDuplicatedHandles) {
    ByteQueue queue(8);
    // Kept outside the block so that the number can still be probed once the copy that owned the
    // fd is destroyed.
    int copyFd = -1;
    {
        Descriptor copy(*queue.getDesc());
        ASSERT_NE(copy.handle(), nullptr);
        copyFd = copy.handle()->data[0];
        EXPECT_NE(copyFd, memoryFd(queue));
        EXPECT_NE(fcntl(copyFd, F_GETFD) & FD_CLOEXEC, 0);
        EXPECT_EQ(copy.grantors().size(), 3u);
        EXPECT_EQ(copy.getQuantum(), 1u);
        EXPECT_EQ(copy.getFlags(), static_cast<int32_t>(kSynchronizedReadWrite));

        Descriptor assigned;
        EXPECT_FALSE(assigned.isHandleValid());
        assigned = copy;
        EXPECT_NE(assigned.handle()->data[0], copyFd);
        // Moving hands the handle over instead of duplicating it, so the source must end up
        // without one; two owners would close the same fd twice.
        Descriptor moved(std::move(assigned));
        EXPECT_FALSE(assigned.isHandleValid());
        EXPECT_TRUE(moved.isHandleValid());
    }
    // This works only while nothing opens a file between the end of the block and the check, since
    // the kernel would hand out the freed number again.
    EXPECT_EQ(fcntl(copyFd, F_GETFD), -1) << "destroying the copy left its fd open";
    EXPECT_EQ(fcntl(memoryFd(queue), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
}

}  // namespace
