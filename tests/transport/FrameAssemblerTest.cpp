// The serving side's frame assembler on a socket pair: frames that share a
// read, fds that come with them, and frames that wait for budget.
#include <android-base/unique_fd.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <hidl/transport/FrameIo.h>
#include <hidl/transport/Wire.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "RawPeer.h"
#include "VectorBuffer.h"
#include "frame/FrameAssembler.h"

namespace zyltest {
namespace {

using ::android::base::unique_fd;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
namespace wire = ::android::hardware::details;

std::vector<uint8_t> frameBytes(uint32_t code, size_t payload, uint32_t fdCount = 0) {
    wire::FrameHeader header;
    header.code = code;
    header.payloadSize = static_cast<uint32_t>(payload);
    header.fdCount = fdCount;
    std::vector<uint8_t> bytes(sizeof(header) + payload, static_cast<uint8_t>(code));
    std::memcpy(bytes.data(), &header, sizeof(header));
    return bytes;
}

// Sends bytes in one sendmsg, with fd (when given) on the first byte.
void sendWith(int socket, const std::vector<uint8_t>& bytes, int fd = -1) {
    iovec iov = {const_cast<uint8_t*>(bytes.data()), bytes.size()};
    msghdr msg = {};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (fd >= 0) {
        msg.msg_control = control;
        msg.msg_controllen = sizeof(control);
        cmsghdr* cmsg = CMSG_FIRSTHDR(&msg);
        cmsg->cmsg_level = SOL_SOCKET;
        cmsg->cmsg_type = SCM_RIGHTS;
        cmsg->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(cmsg), &fd, sizeof(fd));
    }
    ASSERT_EQ(sendmsg(socket, &msg, MSG_NOSIGNAL), ssize_t(bytes.size()));
}

class FrameAssemblerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        mPeer.reset(pair[0]);
        mSocket.reset(pair[1]);
        const int size = 4 << 20;
        setsockopt(mPeer.get(), SOL_SOCKET, SO_SNDBUF, &size, sizeof(size));
    }

    wire::ReceiveStep receive(wire::FrameAssembler* frames) {
        wire::IoError error;
        const wire::ReceiveStep step =
                frames->receive(mSocket.get(), wire::ReadMode::kNonBlocking, &error);
        mError = error.text;
        return step;
    }

    // Sends bytes from offset on, from a thread: more than the socket holds.
    void sendRest(const std::vector<uint8_t>& bytes, size_t from) {
        mSender = std::thread([this, &bytes, from] {
            for (size_t at = from; at < bytes.size();) {
                const ssize_t sent = send(mPeer.get(), bytes.data() + at, bytes.size() - at, 0);
                if (sent <= 0) return;
                at += static_cast<size_t>(sent);
            }
        });
    }

    wire::ReceiveStep receiveUntilFrame(wire::FrameAssembler* frames) {
        for (;;) {
            const wire::ReceiveStep step = receive(frames);
            if (step != wire::ReceiveStep::kWouldBlock) return step;
            pollfd readable = {mSocket.get(), POLLIN, 0};
            if (poll(&readable, 1, 60000) != 1) return step;
        }
    }

    void TearDown() override {
        if (mSender.joinable()) mSender.join();
    }

    unique_fd mPeer;
    unique_fd mSocket;
    std::thread mSender;
    std::string mError;
};

TEST_F(FrameAssemblerTest, FramesSentTogetherComeApartWithTheirOwnFds) {
    // Three frames in the socket at once, the second and third with an fd each.
    unique_fd file(open("/dev/null", O_RDONLY | O_CLOEXEC));
    sendWith(mPeer.get(), frameBytes(1, 10));
    sendWith(mPeer.get(), frameBytes(2, 30000, 1), file.get());
    sendWith(mPeer.get(), frameBytes(3, 50000, 1), file.get());
    wire::FrameBudget budget(1 << 20);
    wire::FrameAssembler frames(&budget);
    const size_t sizes[] = {10, 30000, 50000};
    for (uint32_t code = 1; code <= 3; ++code) {
        ASSERT_EQ(receive(&frames), wire::ReceiveStep::kFrame) << code << ": " << mError;
        EXPECT_EQ(frames.frame().code, code);
        EXPECT_EQ(frames.frame().payload.size(), sizes[code - 1]);
        EXPECT_EQ(frames.frame().fds.size(), code == 1 ? 0u : 1u) << code;
        frames.finishFrame();
    }
    EXPECT_EQ(receive(&frames), wire::ReceiveStep::kWouldBlock);
    // The dry read's charge stays for the next read until the connection is let go.
    frames.releaseIdleMemory();
    EXPECT_EQ(budget.used(), 0u);
}

TEST_F(FrameAssemblerTest, ALargeFrameWaitsForBudgetWhileSmallOnesPass) {
    // 16 MiB: large frames may take 15 MiB of it; others leave less than a read window.
    wire::FrameBudget budget(16 << 20);
    const size_t kOthers = (15 << 20) - (64 << 10);
    ASSERT_TRUE(budget.tryReserve(kOthers, kOthers));  // other connections' frames

    wire::FrameAssembler large(&budget);
    std::vector<uint8_t> big = frameBytes(7, 8 << 20);
    ASSERT_NO_FATAL_FAILURE(
            sendWith(mPeer.get(), std::vector<uint8_t>(big.begin(), big.begin() + 100000)));
    EXPECT_EQ(receive(&large), wire::ReceiveStep::kNeedBudget);
    EXPECT_EQ(large.deadlineNs(), 0) << "no deadline while it waits";
    EXPECT_FALSE(large.retryBudget());

    // A small frame on another connection still gets in.
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    unique_fd otherPeer(pair[0]), other(pair[1]);
    sendWith(otherPeer.get(), frameBytes(1, 60000));
    wire::FrameAssembler small(&budget);
    wire::IoError error;
    EXPECT_EQ(small.receive(other.get(), wire::ReadMode::kNonBlocking, &error),
              wire::ReceiveStep::kFrame)
            << error.text;

    budget.release(kOthers);
    ASSERT_TRUE(large.retryBudget());
    EXPECT_NE(large.deadlineNs(), 0);
    sendRest(big, 100000);
    ASSERT_EQ(receiveUntilFrame(&large), wire::ReceiveStep::kFrame) << mError;
    EXPECT_EQ(large.frame().payload.size(), size_t{8} << 20);
    EXPECT_EQ(large.frame().payload.back(), 7);
    large.finishFrame();
    small.finishFrame();
    // Let go, neither keeps the charge of its next read.
    large.releaseIdleMemory();
    small.releaseIdleMemory();
    EXPECT_EQ(budget.used(), 0u);
}

TEST_F(FrameAssemblerTest, ALargeFrameIsChargedForWhatArrivedNotForWhatItAnnounces) {
    wire::FrameBudget budget(size_t{256} << 20);
    wire::FrameAssembler frames(&budget, {42, 1000});
    std::vector<uint8_t> big = frameBytes(9, 32 << 20);
    const size_t first = 100000;
    ASSERT_NO_FATAL_FAILURE(
            sendWith(mPeer.get(), std::vector<uint8_t>(big.begin(), big.begin() + first)));
    ASSERT_EQ(receive(&frames), wire::ReceiveStep::kWouldBlock) << mError;
    // What arrived and one read window, whatever the header says.
    EXPECT_GE(frames.chargedBytes(), first - sizeof(wire::FrameHeader));
    EXPECT_LE(frames.chargedBytes(), first + wire::kLargeFrameReadWindowBytes);
    EXPECT_EQ(budget.used(), frames.chargedBytes());
    EXPECT_EQ(budget.heldByProcess(42), frames.chargedBytes());
    EXPECT_NE(frames.slowSinceNs(), 0) << "a holder has a rate to keep";

    sendRest(big, first);
    ASSERT_EQ(receiveUntilFrame(&frames), wire::ReceiveStep::kFrame) << mError;
    EXPECT_EQ(frames.frame().payload.size(), size_t{32} << 20);
    EXPECT_EQ(frames.frame().payload.back(), 9);
    EXPECT_GE(budget.used(), size_t{32} << 20) << "the whole frame, once it is here";
    frames.finishFrame();
    EXPECT_EQ(budget.used(), 0u);
    EXPECT_EQ(budget.heldByProcess(42), 0u);
    EXPECT_EQ(frames.slowSinceNs(), 0);
}

// A byte vector of size bytes, each byte telling its offset apart.
hidl_vec<uint8_t> patterned(size_t size) {
    hidl_vec<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 13 + i / 4093);
    return bytes;
}

// Sends a request of code 2 (path, the vector, its length) as a proxy does.
void sendVector(int socket, const hidl_vec<uint8_t>& bytes) {
    wire::WireWriter payload;
    payload.writeString("/v");
    payload.writeByteVector(bytes);
    payload.writeUint32(static_cast<uint32_t>(bytes.size()));
    ASSERT_FALSE(payload.failed()) << payload.error();
    wire::IoError error;
    ASSERT_TRUE(wire::writeFrame(socket, 2, payload, &error)) << error.text;
}

TEST_F(FrameAssemblerTest, FramesOfEverySizeArriveWholeWithOrWithoutFds) {
    // Small frames without fds go joined in one buffer, the others from their own memory.
    const size_t sizes[] = {0, 1, 1990, 2048, 3000, 60000};
    unique_fd file(open("/dev/null", O_RDONLY | O_CLOEXEC));
    for (const bool withFd : {false, true}) {
        for (const size_t size : sizes) {
            SCOPED_TRACE(std::to_string(size) + (withFd ? " bytes with an fd" : " bytes"));
            const hidl_vec<uint8_t> bytes = patterned(size);
            native_handle_t* handle = native_handle_create(1, 0);
            handle->data[0] = file.get();
            wire::WireWriter payload;
            payload.writeString("/v");
            payload.writeByteVector(bytes);
            if (withFd) payload.writeHandle(handle);
            payload.writeUint32(static_cast<uint32_t>(size));
            native_handle_delete(handle);
            ASSERT_FALSE(payload.failed()) << payload.error();
            wire::IoError error;
            ASSERT_TRUE(wire::writeFrame(mPeer.get(), 7, payload, &error)) << error.text;

            wire::Frame frame;
            ASSERT_EQ(wire::readFrame(mSocket.get(), &frame, &error), wire::ReadOutcome::kFrame)
                    << error.text;
            EXPECT_EQ(frame.code, 7u);
            EXPECT_EQ(frame.payload, payload.bytes());
            ASSERT_EQ(frame.outOfLine.size(), size);
            EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), frame.outOfLine.data()));
            EXPECT_EQ(frame.fds.size(), withFd ? 1u : 0u);
        }
    }
}

TEST_F(FrameAssemblerTest, ALongByteVectorIsMappedFromItsMemfdAndChargedWhileMapped) {
    const hidl_vec<uint8_t> bytes = patterned((size_t{1} << 20) + 5);
    ASSERT_NO_FATAL_FAILURE(sendVector(mPeer.get(), bytes));
    // The stream goes on after the memfd frame: the next frame is whole and has its own fd.
    unique_fd file(open("/dev/null", O_RDONLY | O_CLOEXEC));
    ASSERT_NO_FATAL_FAILURE(sendWith(mPeer.get(), frameBytes(3, 10, 1), file.get()));

    wire::FrameBudget budget(size_t{16} << 20);
    wire::FrameAssembler frames(&budget, {42, 1000});
    ASSERT_EQ(receive(&frames), wire::ReceiveStep::kFrame) << mError;
    wire::Frame& frame = frames.frame();
    EXPECT_TRUE(frame.fds.empty()) << "the memfd is no argument's fd";
    ASSERT_TRUE(frame.outOfLine.mapped());
    ASSERT_EQ(frame.outOfLine.size(), bytes.size());
    EXPECT_EQ(std::memcmp(frame.outOfLine.data(), bytes.data(), bytes.size()), 0);
    EXPECT_GE(budget.heldByProcess(42), bytes.size());

    // The vector borrows the mapping: no copy of its bytes.
    wire::WireReader reader(frame);
    hidl_string path;
    hidl_vec<uint8_t> data;
    uint32_t length = 0;
    ASSERT_TRUE(reader.readString(&path) && reader.readByteVector(&data) &&
                reader.readUint32(&length) && reader.finish())
            << reader.error();
    EXPECT_EQ(data.data(), frame.outOfLine.data());
    EXPECT_EQ(length, bytes.size());
    frames.finishFrame();
    // Kept for the peer's next vector, the mapping stays charged to it, page
    // tables too, beside the charge of the next read.
    const size_t cost = wire::FrameBudget::mappingCost(bytes.size());
    EXPECT_GT(cost, bytes.size() + bytes.size() / 512);
    EXPECT_EQ(budget.used(), cost + wire::kSmallFrameBytes);
    EXPECT_EQ(budget.heldByProcess(42), cost);
    EXPECT_EQ(budget.heldByUid(1000), cost);

    ASSERT_EQ(receive(&frames), wire::ReceiveStep::kFrame) << mError;
    EXPECT_EQ(frames.frame().code, 3u);
    EXPECT_EQ(frames.frame().fds.size(), 1u);
    frames.finishFrame();
    frames.releaseIdleMemory();
    EXPECT_EQ(budget.used(), 0u);
    EXPECT_EQ(budget.heldByProcess(42), 0u);
}

TEST_F(FrameAssemblerTest, ALongByteVectorWaitsForBudgetBeforeItIsMapped) {
    wire::FrameBudget budget(size_t{16} << 20);
    // Other processes hold all but 1 MiB of the large frames' share.
    const wire::BudgetHolder others = {7, 2000};
    const size_t kOthers = budget.largeShare() - (size_t{1} << 20);
    ASSERT_EQ(budget.tryReserveLarge(others, kOthers, false), wire::FrameBudget::Grant::kGranted);

    const hidl_vec<uint8_t> bytes = patterned(size_t{2} << 20);
    ASSERT_NO_FATAL_FAILURE(sendVector(mPeer.get(), bytes));
    wire::FrameAssembler frames(&budget, {42, 1000});
    EXPECT_EQ(receive(&frames), wire::ReceiveStep::kNeedBudget) << mError;
    EXPECT_EQ(frames.deadlineNs(), 0) << "no deadline while it waits";
    EXPECT_FALSE(frames.retryBudget());
    EXPECT_EQ(budget.heldByProcess(42), 0u) << "nothing mapped, nothing held";

    budget.releaseLarge(others, kOthers);
    ASSERT_TRUE(frames.retryBudget());
    ASSERT_EQ(receive(&frames), wire::ReceiveStep::kFrame) << mError;
    ASSERT_EQ(frames.frame().outOfLine.size(), bytes.size());
    EXPECT_EQ(std::memcmp(frames.frame().outOfLine.data(), bytes.data(), bytes.size()), 0);
    frames.finishFrame();
    frames.releaseIdleMemory();
    EXPECT_EQ(budget.used(), 0u);
}

TEST_F(FrameAssemblerTest, TheNextVectorInTheSameMemfdReadsItsPagesWhereTheyAreMapped) {
    wire::FrameBudget budget(size_t{16} << 20);
    wire::FrameAssembler frames(&budget, {42, 1000});
    const uint8_t* mappedAt = nullptr;
    for (int call = 0; call < 3; ++call) {
        SCOPED_TRACE("call " + std::to_string(call));
        // The sender's pool hands out the buffer of an answered call again.
        hidl_vec<uint8_t> bytes = patterned((size_t{1} << 20) + 5);
        bytes[0] = static_cast<uint8_t>(call);
        wire::WireWriter payload;
        payload.writeString("/v");
        payload.writeByteVector(bytes);
        payload.writeUint32(static_cast<uint32_t>(bytes.size()));
        wire::IoError error;
        ASSERT_TRUE(wire::writeFrame(mPeer.get(), 2, payload, &error)) << error.text;
        ASSERT_EQ(receive(&frames), wire::ReceiveStep::kFrame) << mError;
        const wire::OutOfLineBytes& vector = frames.frame().outOfLine;
        ASSERT_EQ(vector.size(), bytes.size());
        EXPECT_EQ(std::memcmp(vector.data(), bytes.data(), bytes.size()), 0);
        if (call == 1) {
            EXPECT_EQ(vector.data(), mappedAt) << "mapped once, read again";
        }
        mappedAt = vector.data();
        frames.finishFrame();
        payload.recycleOutOfLine();
        EXPECT_EQ(budget.used(),
                  wire::FrameBudget::mappingCost(bytes.size()) + wire::kSmallFrameBytes)
                << "charged once however often it is read, beside the next read's charge";
        // Idle between the second and third call: the mapping goes, and comes back.
        if (call == 1) frames.releaseIdleMemory();
    }
    frames.releaseIdleMemory();
    EXPECT_EQ(budget.used(), 0u);
}

// The fds a frame brings are charged to its peer before they are read.
TEST_F(FrameAssemblerTest, AFrameWhoseFdsTheShareCannotHoldWaitsForRoom) {
    wire::FrameBudget budget(size_t{16} << 20);
    budget.descriptors().setLimit(64);
    const wire::BudgetHolder peer = {42, 1000};
    // The peer's other frames hold all its process's share but 4.
    const size_t others =
            budget.descriptors().reserveUpTo(peer, budget.descriptors().processShare() - 4);
    std::vector<unique_fd> files;
    std::vector<int> fds;
    for (int i = 0; i < 8; ++i) {
        files.emplace_back(open("/dev/null", O_RDONLY | O_CLOEXEC));
        fds.push_back(files.back().get());
    }
    // The header first: it announces 8 fds, which come with the last byte.
    const std::vector<uint8_t> frame = frameBytes(3, 10, 8);
    ASSERT_NO_FATAL_FAILURE(
            sendWith(mPeer.get(), std::vector<uint8_t>(frame.begin(), frame.end() - 1)));
    wire::FrameAssembler frames(&budget, peer);
    EXPECT_EQ(receive(&frames), wire::ReceiveStep::kNeedBudget) << mError;
    const uint8_t last = frame.back();
    ASSERT_TRUE(sendWithFds(mPeer.get(), &last, 1, fds));
    EXPECT_EQ(frames.deadlineNs(), 0) << "no deadline while it waits";
    EXPECT_FALSE(frames.retryBudget());
    EXPECT_EQ(budget.descriptors().heldByProcess(42), others) << "nothing read, nothing held";

    budget.descriptors().release(peer, others);
    ASSERT_TRUE(frames.retryBudget());
    ASSERT_EQ(receive(&frames), wire::ReceiveStep::kFrame) << mError;
    EXPECT_EQ(frames.frame().fds.size(), 8u);
    frames.releaseIdleMemory();
    EXPECT_EQ(budget.descriptors().heldByProcess(42), 8u) << "let go: what it holds, no more";
    frames.finishFrame();
    frames.releaseIdleMemory();
    EXPECT_EQ(budget.descriptors().held(), 0u);
}

TEST_F(FrameAssemblerTest, FdsBeyondThePeersShareAreLostAndTheFrameRefused) {
    wire::FrameBudget budget(size_t{16} << 20);
    budget.descriptors().setLimit(64);
    const wire::BudgetHolder peer = {42, 1000};
    const size_t others =
            budget.descriptors().reserveUpTo(peer, budget.descriptors().processShare());
    unique_fd file(open("/dev/null", O_RDONLY | O_CLOEXEC));
    // Header and fd in one read: nothing could tell the service to wait.
    ASSERT_NO_FATAL_FAILURE(sendWith(mPeer.get(), frameBytes(3, 10, 1), file.get()));
    wire::FrameAssembler frames(&budget, peer);
    EXPECT_EQ(receive(&frames), wire::ReceiveStep::kError);
    EXPECT_NE(mError.find("fds of a frame lost"), std::string::npos) << mError;
    EXPECT_EQ(budget.descriptors().held(), others);
    budget.descriptors().release(peer, others);
}

TEST(WireWriterTest, ALongByteVectorGoesInAMemfdAfterTheOtherFds) {
    unique_fd before(open("/dev/null", O_RDONLY | O_CLOEXEC));
    unique_fd after(open("/dev/null", O_RDONLY | O_CLOEXEC));
    native_handle_t* first = native_handle_create(1, 0);
    native_handle_t* second = native_handle_create(1, 0);
    first->data[0] = before.get();
    second->data[0] = after.get();
    const hidl_vec<uint8_t> bytes = patterned(wire::kMaxStreamedVectorBytes + 1);

    wire::WireWriter payload;
    payload.writeHandle(first);
    payload.writeByteVector(bytes);
    payload.writeHandle(second);
    ASSERT_FALSE(payload.failed()) << payload.error();
    native_handle_delete(first);
    native_handle_delete(second);
    EXPECT_EQ(payload.outOfLine(), nullptr) << "nothing to stream after the payload";
    EXPECT_EQ(payload.outOfLineSize(), bytes.size());
    ASSERT_EQ(payload.fds().size(), 3u);
    EXPECT_EQ(payload.fds()[0], before.get());
    EXPECT_EQ(payload.fds()[1], after.get());
    const int memory = payload.fds()[2];
    // Fixed in size and content for good, but through the sender's mapping: the
    // receiver may keep its own.
    EXPECT_EQ(fcntl(memory, F_GET_SEALS),
              F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_FUTURE_WRITE | F_SEAL_SEAL);
    EXPECT_EQ(fallocate(memory, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0, 4096), -1)
            << "no hole can be punched under the receiver";
    EXPECT_GE(lseek(memory, 0, SEEK_END), static_cast<off_t>(bytes.size()));
    std::vector<uint8_t> stored(bytes.size());
    ASSERT_EQ(pread(memory, stored.data(), stored.size(), 0), ssize_t(stored.size()));
    EXPECT_TRUE(std::equal(stored.begin(), stored.end(), bytes.begin()));

    // Up to the limit the bytes follow the payload, from the vector's own memory.
    const hidl_vec<uint8_t> streamed = patterned(wire::kMaxStreamedVectorBytes);
    wire::WireWriter small;
    small.writeByteVector(streamed);
    EXPECT_EQ(small.outOfLine(), streamed.data());
    EXPECT_TRUE(small.fds().empty());
}

// The inode of the memfd a frame carries bytes in; the frame's call is
// answered (its buffer back in the pool) when answered is set.
ino_t memfdOfCall(const hidl_vec<uint8_t>& bytes, bool answered) {
    wire::WireWriter payload;
    payload.writeByteVector(bytes);
    struct stat st = {};
    EXPECT_EQ(fstat(payload.fds().back(), &st), 0);
    if (answered) payload.recycleOutOfLine();
    return st.st_ino;
}

TEST(WireWriterTest, OnlyAnAnsweredCallsBufferCarriesTheNextVector) {
    const hidl_vec<uint8_t> bytes = patterned(size_t{2} << 20);
    const ino_t answered = memfdOfCall(bytes, true);
    // The next call takes it and is not answered (the peer may still read it)...
    EXPECT_EQ(memfdOfCall(bytes, false), answered) << "the answered call's buffer";
    // ...so the one after gets a buffer of its own.
    EXPECT_NE(memfdOfCall(bytes, true), answered);

    // A buffer larger than the pool keeps is freed after its call, answered or not.
    const hidl_vec<uint8_t> huge = patterned(wire::VectorBufferPool::kMaxKeptBytes + 1);
    const ino_t large = memfdOfCall(huge, true);
    EXPECT_NE(memfdOfCall(huge, true), large);
}

}  // namespace
}  // namespace zyltest
