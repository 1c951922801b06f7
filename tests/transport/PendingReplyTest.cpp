// A reply that the peer's socket cannot take at once: kept, charged to the
// budget, finished as the peer reads, its fds with its first bytes; counted
// among the transport's parked replies while kept.
#include <android-base/unique_fd.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <hidl/TransportStats.h>
#include <hidl/transport/Wire.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "frame/FrameAssembler.h"
#include "server/PendingReply.h"

namespace zyltest {
namespace {

using ::android::base::unique_fd;
namespace wire = ::android::hardware::details;
using Progress = wire::PendingReply::Progress;

// Drives a PendingReply over a local socket pair, with the test as the service on one end and a
// client on the other. start() must block, either because pings have filled the socket or because
// the reply is too big for it; after that, resume() is called whenever poll() reports room, while
// a client thread reads. Along the way the budget, the process-wide parked count and the ownership
// of the sent fd are checked. A second test closes the client's end instead and expects the rest
// to fail.
uint64_t repliesParkedNow() {
    return wire::transportStats().repliesParkedNow;
}

struct BlockedReply {
    const char* name;
    /** The peer's side is full of small frames before the reply. */
    bool fullBefore;
    size_t payloadBytes;
};

// Found by gtest through the argument's type, so failures show the case's name instead of its raw
// bytes.
void PrintTo(const BlockedReply& c, std::ostream* out) {
    *out << c.name;
}

const BlockedReply kBlockedReplies[] = {
        {"the socket full before it: none of it goes at once", true, 1000},
        {"larger than the socket holds: its start goes at once", false, 4 << 20},
};

class PendingReplyTest : public ::testing::TestWithParam<BlockedReply> {
  protected:
    void SetUp() override {
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        mService.reset(pair[0]);
        mClient.reset(pair[1]);
    }

    // Small whole frames until the socket takes no more.
    int fillWithPings() {
        wire::FrameHeader ping;
        ping.code = wire::kPingCode;
        int sent = 0;
        // MSG_DONTWAIT turns a full socket into a failed send, which ends the loop. The count lets
        // the caller check that at least one ping went in.
        while (send(mService.get(), &ping, sizeof(ping), MSG_DONTWAIT | MSG_NOSIGNAL) ==
               ssize_t(sizeof(ping))) {
            ++sent;
        }
        return sent;
    }

    // Reads frames until one with code, as a client would.
    void readUntil(uint32_t code, wire::Frame* frame) {
        wire::FrameAssembler frames;
        for (;;) {
            wire::IoError error;
            const wire::ReceiveStep step =
                    frames.receive(mClient.get(), wire::ReadMode::kNonBlocking, &error);
            if (step == wire::ReceiveStep::kFrame) {
                if (frames.frame().code == code) {
                    *frame = std::move(frames.frame());
                    // The frame is moved out together with its fds, so the caller owns them after
                    // the assembler is gone.
                    return;
                }
                // Fds attached to the wrong bytes would surface with one of the pings sent ahead
                // of the reply.
                EXPECT_TRUE(frames.frame().fds.empty()) << "fds came with an earlier frame";
                // The assembler has to be done with this frame before it receives the next.
                frames.finishFrame();
                continue;
            }
            // Other results, such as an error or a closed peer, end the helper here; waiting makes
            // sense only when nothing is there to read yet.
            ASSERT_EQ(step, wire::ReceiveStep::kWouldBlock) << error.text;
            pollfd readable = {mClient.get(), POLLIN, 0};
            ASSERT_EQ(poll(&readable, 1, 60000), 1);
        }
    }

    unique_fd mService;
    unique_fd mClient;
};

TEST_P(PendingReplyTest, IsKeptChargedAndFinishedAsThePeerReads) {
    const BlockedReply& c = GetParam();
    if (c.fullBefore) {
        ASSERT_GT(fillWithPings(), 0);
    }

    // 64 MiB is well above the larger 4 MiB payload, so the budget itself never causes the block.
    wire::FrameBudget budget(size_t{64} << 20);
    // The count covers the whole process, so the checks look at the difference from here rather
    // than at fixed numbers.
    const uint64_t parkedBefore = repliesParkedNow();
    wire::PendingReply pending(&budget);
    std::vector<uint8_t> payload(c.payloadBytes);
    // 7 is odd, so 256 neighbouring bytes all differ: index 37 gives 259, stored as 3. Lost or
    // shifted bytes show up in the comparison.
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 7);
    wire::WireWriter reply;
    reply.writeBytes(payload.data(), payload.size());
    native_handle_t* handle = native_handle_create(1, 0);
    unique_fd file(open("/proc/self/exe", O_RDONLY | O_CLOEXEC));
    // The handle borrows the fd; native_handle_delete() frees the handle without closing it, and
    // file remains the owner.
    handle->data[0] = file.get();
    reply.writeHandle(handle);

    wire::IoError error;
    ASSERT_EQ(pending.start(mService.get(), wire::kReplyCode, reply, &error), Progress::kBlocked)
            << error.text;
    // The caller's fds may go now: the reply has its own.
    native_handle_delete(handle);
    struct stat sent = {};
    // Taken while the fd is still open, since the inode is what identifies the file once it
    // arrives under another number.
    ASSERT_EQ(fstat(file.get(), &sent), 0);
    file.reset();
    EXPECT_TRUE(pending.pending());
    // What is charged is exactly what remains to be sent, so bytes that went out at once are not
    // counted.
    EXPECT_EQ(budget.used(), pending.leftBytes());
    EXPECT_EQ(repliesParkedNow(), parkedBefore + 1);

    // Reading must run beside the resume loop: the 4 MiB reply doesn't fit the socket, so neither
    // side could finish alone.
    std::thread client([&] {
        wire::Frame frame;
        readUntil(wire::kReplyCode, &frame);
        ASSERT_EQ(frame.fds.size(), 1u);
        struct stat received = {};
        ASSERT_EQ(fstat(frame.fds[0].get(), &received), 0);
        EXPECT_EQ(received.st_ino, sent.st_ino);
        wire::WireReader in(frame);
        ::android::hardware::hidl_string got;
        ASSERT_TRUE(in.readString(&got)) << in.error();
        // The size is compared first, which keeps std::equal from reading past a shorter string.
        EXPECT_TRUE(got.size() == payload.size() &&
                    std::equal(payload.begin(), payload.end(),
                               reinterpret_cast<const uint8_t*>(got.c_str())));
    });
    Progress progress = Progress::kBlocked;
    while (progress == Progress::kBlocked) {
        pollfd writable = {mService.get(), POLLOUT, 0};
        ASSERT_EQ(poll(&writable, 1, 60000), 1);
        // One call may send just a part and report kBlocked again, so the loop goes back to poll()
        // until the reply is sent or fails.
        progress = pending.resume(mService.get(), &error);
    }
    client.join();
    EXPECT_EQ(progress, Progress::kSent) << error.text;
    EXPECT_FALSE(pending.pending());
    EXPECT_EQ(budget.used(), 0u);
    EXPECT_EQ(repliesParkedNow(), parkedBefore);
}

// Cases are numbered because gtest names can't hold the spaces and colons of the descriptions.
INSTANTIATE_TEST_SUITE_P(Replies, PendingReplyTest, ::testing::ValuesIn(kBlockedReplies),
                         [](const auto& info) { return std::to_string(info.index); });

TEST(PendingReplyFailureTest, APeerThatLeftFailsTheRest) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    unique_fd service(pair[0]), client(pair[1]);
    wire::FrameBudget budget(size_t{64} << 20);
    const uint64_t parkedBefore = repliesParkedNow();
    {
        wire::PendingReply pending(&budget);
        // 4 MiB exceeds what the socket takes, so part of the reply is still unsent when the
        // client leaves.
        std::vector<uint8_t> payload(4 << 20, 1);
        wire::WireWriter reply;
        reply.writeBytes(payload.data(), payload.size());
        wire::IoError error;
        ASSERT_EQ(pending.start(service.get(), wire::kReplyCode, reply, &error),
                  Progress::kBlocked);
        client.reset();
        EXPECT_EQ(pending.resume(service.get(), &error), Progress::kFailed);
        EXPECT_EQ(error.errnum, EPIPE) << error.text;
        // Held until its connection goes with it.
        EXPECT_EQ(repliesParkedNow(), parkedBefore + 1);
    }
    EXPECT_EQ(repliesParkedNow(), parkedBefore);
    EXPECT_EQ(budget.used(), 0u);
}

}  // namespace
}  // namespace zyltest
