// The spin before a blocking receive on a socket pair: what it takes while
// it spins, when it gives up spinning, and how it comes back.
#include <android-base/unique_fd.h>
#include <gtest/gtest.h>
#include <hidl/transport/FrameIo.h>
#include <hidl/transport/Wire.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "ReceiveSpin.h"
#include "frame/FrameAssembler.h"

namespace zyltest {
namespace {

using ::android::base::unique_fd;
namespace wire = ::android::hardware::details;
using wire::ReceiveSpin;
using wire::ReceiveStep;

// Short enough for a test that misses on purpose; the spin's logic does not
// depend on the window's length.
constexpr int64_t kTestWindowNs = 200'000;

class ReceiveSpinTest : public ::testing::Test {
  protected:
    void SetUp() override {
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        mPeer.reset(pair[0]);
        mSocket.reset(pair[1]);
        // Room for a large frame in one send.
        const int size = 1 << 20;
        setsockopt(mPeer.get(), SOL_SOCKET, SO_SNDBUF, &size, sizeof(size));
    }

    void sendFrame(uint32_t code) {
        wire::WireWriter payload;
        payload.writeUint32(code);
        wire::IoError error;
        ASSERT_TRUE(wire::writeFrame(mPeer.get(), code, payload, &error)) << error.text;
    }

    ReceiveStep spin() {
        wire::IoError error;
        return mSpin.receive(mFrames, mSocket.get(), &error);
    }

    // Misses until the spin backs off.
    void backOff() {
        for (unsigned i = 0; i < ReceiveSpin::kMissesToBackOff; ++i) {
            ASSERT_EQ(spin(), ReceiveStep::kWouldBlock);
        }
    }

    unique_fd mPeer;
    unique_fd mSocket;
    wire::FrameAssembler mFrames;
    ReceiveSpin mSpin{kTestWindowNs};
};

TEST_F(ReceiveSpinTest, TakesAFrameThatIsAlreadyThere) {
    sendFrame(7);
    ASSERT_EQ(spin(), ReceiveStep::kFrame);
    EXPECT_EQ(mFrames.frame().code, 7u);
}

TEST_F(ReceiveSpinTest, OneMissStillSpins) {
    ASSERT_EQ(spin(), ReceiveStep::kWouldBlock);
    sendFrame(3);
    EXPECT_EQ(spin(), ReceiveStep::kFrame);
}

TEST_F(ReceiveSpinTest, AfterMissesInARowItReadsNothingButProbes) {
    backOff();
    sendFrame(5);
    // Backed off: the frame is left for the caller's blocking receive, but
    // for one receive in kProbeInterval.
    for (unsigned i = 1; i < ReceiveSpin::kProbeInterval; ++i) {
        ASSERT_EQ(spin(), ReceiveStep::kWouldBlock) << "receive " << i;
        ASSERT_FALSE(mFrames.inFrame());
    }
    ASSERT_EQ(spin(), ReceiveStep::kFrame);
    EXPECT_EQ(mFrames.frame().code, 5u);
}

TEST_F(ReceiveSpinTest, AProbeThatFindsAFrameSpinsOnEveryReceiveAgain) {
    backOff();
    sendFrame(1);
    for (unsigned i = 1; i < ReceiveSpin::kProbeInterval; ++i) spin();
    ASSERT_EQ(spin(), ReceiveStep::kFrame);
    mFrames.finishFrame();
    sendFrame(2);
    ASSERT_EQ(spin(), ReceiveStep::kFrame);
    EXPECT_EQ(mFrames.frame().code, 2u);
}

TEST_F(ReceiveSpinTest, PartOfALargeFrameEndsTheSpinWithoutAMiss) {
    wire::FrameHeader header;
    header.code = 4;
    header.payloadSize = static_cast<uint32_t>(2 * wire::kSmallFrameBytes);
    ASSERT_EQ(send(mPeer.get(), &header, sizeof(header), 0), ssize_t(sizeof(header)));
    for (unsigned i = 0; i < ReceiveSpin::kMissesToBackOff; ++i) {
        ASSERT_EQ(spin(), ReceiveStep::kWouldBlock);
        ASSERT_TRUE(mFrames.inFrame());
    }
    // Not backed off (arrivals, not misses): the next receive reads the rest.
    const std::vector<uint8_t> rest(header.payloadSize, 0);
    ASSERT_EQ(send(mPeer.get(), rest.data(), rest.size(), 0), ssize_t(rest.size()));
    EXPECT_EQ(spin(), ReceiveStep::kFrame);
}

TEST_F(ReceiveSpinTest, APeerThatClosesEndsTheSpin) {
    mPeer.reset();
    EXPECT_EQ(spin(), ReceiveStep::kClosed);
}

}  // namespace
}  // namespace zyltest
