// The spin before a blocking receive on a socket pair: what it takes while
// it spins, when it gives up spinning, and how it comes back.
#include <android-base/unique_fd.h>
#include <gtest/gtest.h>
#include <hidl/transport/FrameIo.h>
#include <hidl/transport/Wire.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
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
// Any arrival within the window is worth its spin, however slow a
// sanitizer makes the receive: the cases of lateness set their own.
constexpr int64_t kAnyArrivalNs = 1'000'000'000;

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

    ReceiveStep spinUntilProbe(unsigned most, unsigned* before);

    // Misses until the spin backs off.
    void backOff() {
        for (unsigned i = 0; i < ReceiveSpin::kMissesToBackOff; ++i) {
            ASSERT_EQ(spin(), ReceiveStep::kWouldBlock);
        }
    }

    unique_fd mPeer;
    unique_fd mSocket;
    wire::FrameAssembler mFrames;
    ReceiveSpin mSpin{kTestWindowNs, kAnyArrivalNs};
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

// Receives until one probes; its step, and how many receives came before it.
ReceiveStep ReceiveSpinTest::spinUntilProbe(unsigned most, unsigned* before) {
    for (*before = 0; *before < most; ++*before) {
        const ReceiveStep step = spin();
        if (step != ReceiveStep::kWouldBlock || mFrames.inFrame()) return step;
    }
    return ReceiveStep::kWouldBlock;
}

TEST_F(ReceiveSpinTest, AfterMissesInARowItReadsNothingButProbes) {
    backOff();
    sendFrame(5);
    // Backed off: the frame is left for the caller's blocking receive, but
    // for a probe after kProbeInterval to twice as many receives.
    unsigned before = 0;
    ASSERT_EQ(spinUntilProbe(2 * ReceiveSpin::kProbeInterval, &before), ReceiveStep::kFrame);
    EXPECT_GE(before, ReceiveSpin::kProbeInterval - 1);
    EXPECT_EQ(mFrames.frame().code, 5u);
}

TEST_F(ReceiveSpinTest, AProbeThatFindsAFrameSpinsOnEveryReceiveAgain) {
    backOff();
    sendFrame(1);
    unsigned before = 0;
    ASSERT_EQ(spinUntilProbe(2 * ReceiveSpin::kProbeInterval, &before), ReceiveStep::kFrame);
    mFrames.finishFrame();
    sendFrame(2);
    ASSERT_EQ(spin(), ReceiveStep::kFrame);
    EXPECT_EQ(mFrames.frame().code, 2u);
}

// A probe that finds nothing is the one receive that lasts its whole window;
// the window is long enough that no other receive lasts as long.
TEST_F(ReceiveSpinTest, AProbeThatMissesPutsTheNextOneTwiceAsFar) {
    constexpr auto kWindow = std::chrono::milliseconds(20);
    ReceiveSpin slow{std::chrono::nanoseconds(kWindow).count(), kAnyArrivalNs};
    wire::IoError error;
    auto receive = [&] { return slow.receive(mFrames, mSocket.get(), &error); };
    for (unsigned i = 0; i < ReceiveSpin::kMissesToBackOff; ++i) {
        ASSERT_EQ(receive(), ReceiveStep::kWouldBlock);
    }
    bool probed = false;
    for (unsigned i = 0; i < 2 * ReceiveSpin::kProbeInterval && !probed; ++i) {
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(receive(), ReceiveStep::kWouldBlock);
        probed = std::chrono::steady_clock::now() - start >= kWindow;
    }
    ASSERT_TRUE(probed);
    sendFrame(6);
    unsigned before = 0;
    for (; before < 4 * ReceiveSpin::kProbeInterval; ++before) {
        if (receive() == ReceiveStep::kFrame) break;
    }
    EXPECT_GE(before, 2 * ReceiveSpin::kProbeInterval - 1);
    EXPECT_LT(before, 4 * ReceiveSpin::kProbeInterval);
}

// A frame sent well after the spin began cost more than a blocking receive:
// it is taken, but counts as a miss, and misses in a row back off.
TEST_F(ReceiveSpinTest, AFrameThatComesLateInTheWindowCountsAsAMiss) {
    constexpr int64_t kWorthNs = 1'000;
    ReceiveSpin late{kTestWindowNs, kWorthNs};
    wire::IoError error;
    for (unsigned i = 0; i < ReceiveSpin::kMissesToBackOff; ++i) {
        std::thread sender([this] {
            std::this_thread::sleep_for(std::chrono::nanoseconds(20 * kWorthNs));
            sendFrame(8);
        });
        ReceiveStep step = late.receive(mFrames, mSocket.get(), &error);
        sender.join();
        // A sender slower than the window leaves the frame to the blocking receive.
        if (step == ReceiveStep::kWouldBlock) {
            step = mFrames.receive(mSocket.get(), wire::ReadMode::kBlockBetweenFrames, &error);
        }
        ASSERT_EQ(step, ReceiveStep::kFrame);
        mFrames.finishFrame();
    }
    sendFrame(9);
    EXPECT_EQ(late.receive(mFrames, mSocket.get(), &error), ReceiveStep::kWouldBlock);
    EXPECT_FALSE(mFrames.inFrame());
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

// The switch is process-wide and read once: each case runs in a process of
// its own, started afresh.
class ReceiveSpinSwitchTest : public ReceiveSpinTest {
  protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        ReceiveSpinTest::SetUp();
    }

    // Exits 0 when a spin leaves a frame that is already there alone.
    [[noreturn]] void exitWhetherSpinIsOff() {
        sendFrame(1);
        const bool off = !ReceiveSpin::allowed() && spin() == ReceiveStep::kWouldBlock;
        std::exit(off ? 0 : 1);
    }
};

TEST_F(ReceiveSpinSwitchTest, TheVariableTurnsItOff) {
    EXPECT_EXIT(
            {
                setenv(ReceiveSpin::kSwitchVariable, "0", 1);
                exitWhetherSpinIsOff();
            },
            ::testing::ExitedWithCode(0), "");
}

TEST_F(ReceiveSpinSwitchTest, TurnOffTurnsItOffWhateverTheVariableSays) {
    EXPECT_EXIT(
            {
                setenv(ReceiveSpin::kSwitchVariable, "1", 1);
                ReceiveSpin::turnOff();
                exitWhetherSpinIsOff();
            },
            ::testing::ExitedWithCode(0), "");
}

TEST_F(ReceiveSpinSwitchTest, AnyOtherValueLeavesItOn) {
    EXPECT_EXIT(
            {
                setenv(ReceiveSpin::kSwitchVariable, "1", 1);
                sendFrame(1);
                std::exit(ReceiveSpin::allowed() && spin() == ReceiveStep::kFrame ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zyltest
