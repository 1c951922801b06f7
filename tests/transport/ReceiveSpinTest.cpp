// The spin before a blocking receive on a socket pair: what it takes while
// it spins, when it gives up spinning, and how it comes back.
#include <android-base/unique_fd.h>
#include <gtest/gtest.h>
#include <hidl/transport/FrameIo.h>
#include <hidl/transport/Wire.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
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

    // One receive for each frame of the connection, as the transport's are.
    ReceiveStep spin() {
        wire::IoError error;
        mSpin.countFrame();
        ++mCounted;
        return mSpin.receive(mFrames, mSocket.get(), &error);
    }

    // Receives until one probes, at most until frame last; the frame it probed on, or 0.
    uint64_t spinUntilProbe(uint64_t last);
    std::vector<uint64_t> framesSpunFor(uint64_t skip, uint64_t last);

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
    uint64_t mCounted = 0;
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

uint64_t ReceiveSpinTest::spinUntilProbe(uint64_t last) {
    while (mCounted < last) {
        const ReceiveStep step = spin();
        if (step != ReceiveStep::kWouldBlock || mFrames.inFrame()) return mCounted;
    }
    return 0;
}

TEST_F(ReceiveSpinTest, AfterMissesInARowItReadsNothingButProbes) {
    backOff();
    sendFrame(5);
    // Backed off: the frame is left for the caller's blocking receive, but
    // for a probe on the next frame whose number is a multiple of the interval.
    ASSERT_EQ(spinUntilProbe(2 * ReceiveSpin::kProbeInterval), ReceiveSpin::kProbeInterval);
    EXPECT_EQ(mFrames.frame().code, 5u);
}

TEST_F(ReceiveSpinTest, AProbeThatFindsAFrameSpinsOnEveryReceiveAgain) {
    backOff();
    sendFrame(1);
    ASSERT_EQ(spinUntilProbe(2 * ReceiveSpin::kProbeInterval), ReceiveSpin::kProbeInterval);
    mFrames.finishFrame();
    sendFrame(2);
    ASSERT_EQ(spin(), ReceiveStep::kFrame);
    EXPECT_EQ(mFrames.frame().code, 2u);
}

// The frames on which a spin that finds every frame late took it itself
// (probes, and the one more spin a late probe earns), over frames 1 to
// last; the first skip frames it did not spin for (calls that did not wait).
std::vector<uint64_t> ReceiveSpinTest::framesSpunFor(uint64_t skip, uint64_t last) {
    ReceiveSpin spin{kTestWindowNs, -1};
    for (uint64_t frame = 0; frame < skip; ++frame) spin.countFrame();
    std::vector<uint64_t> spun;
    wire::IoError error;
    for (uint64_t frame = skip + 1; frame <= last; ++frame) {
        sendFrame(1);
        spin.countFrame();
        ReceiveStep step = spin.receive(mFrames, mSocket.get(), &error);
        if (step == ReceiveStep::kFrame) {
            spun.push_back(frame);
        } else {
            step = mFrames.receive(mSocket.get(), wire::ReadMode::kBlockBetweenFrames, &error);
        }
        EXPECT_EQ(step, ReceiveStep::kFrame) << error.text;
        mFrames.finishFrame();
    }
    return spun;
}

// Both ends of a connection backed off, each slow because the other blocks,
// find each other quick again only when they probe on the same call: the end
// that backed off later, with the shorter distance between probes, probes on
// every frame the other probes on from its own first probe on.
TEST_F(ReceiveSpinTest, BothEndsBackedOffProbeOnTheSameFrames) {
    constexpr uint64_t kLast = 4 * ReceiveSpin::kMaxProbeInterval + 1;
    const std::vector<uint64_t> early = framesSpunFor(0, kLast);
    for (const uint64_t skip : {uint64_t{5}, ReceiveSpin::kProbeInterval + 7, uint64_t{70}}) {
        const std::vector<uint64_t> late = framesSpunFor(skip, kLast);
        ASSERT_GT(late.size(), ReceiveSpin::kMissesToBackOff) << "skipping " << skip;
        const uint64_t firstProbe = late[ReceiveSpin::kMissesToBackOff];
        size_t met = 0;
        for (const uint64_t frame : early) {
            if (frame < firstProbe) continue;
            EXPECT_TRUE(std::count(late.begin(), late.end(), frame) == 1)
                    << "frame " << frame << ", skipping " << skip;
            ++met;
        }
        EXPECT_GT(met, 0u) << "skipping " << skip;
    }
    // Each late probe put the next one twice as far, up to the longest distance.
    ASSERT_GE(early.size(), 2u);
    EXPECT_EQ(early.back() - early[early.size() - 2], 1u);
    EXPECT_EQ(early[early.size() - 2] % ReceiveSpin::kMaxProbeInterval, 0u);
}

// A probe that finds nothing is the one receive that lasts its whole window;
// the window is long enough that no other receive lasts as long.
TEST_F(ReceiveSpinTest, AProbeThatMissesPutsTheNextOneTwiceAsFar) {
    constexpr auto kWindow = std::chrono::milliseconds(20);
    ReceiveSpin slow{std::chrono::nanoseconds(kWindow).count(), kAnyArrivalNs};
    wire::IoError error;
    uint64_t frame = 0;
    auto receive = [&] {
        slow.countFrame();
        ++frame;
        return slow.receive(mFrames, mSocket.get(), &error);
    };
    for (unsigned i = 0; i < ReceiveSpin::kMissesToBackOff; ++i) {
        ASSERT_EQ(receive(), ReceiveStep::kWouldBlock);
    }
    uint64_t probedOn = 0;
    while (frame < 2 * ReceiveSpin::kProbeInterval && probedOn == 0) {
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(receive(), ReceiveStep::kWouldBlock);
        if (std::chrono::steady_clock::now() - start >= kWindow) probedOn = frame;
    }
    ASSERT_EQ(probedOn, ReceiveSpin::kProbeInterval);
    sendFrame(6);
    while (frame < 4 * ReceiveSpin::kProbeInterval) {
        if (receive() == ReceiveStep::kFrame) break;
    }
    EXPECT_EQ(frame, 2 * ReceiveSpin::kProbeInterval);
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
        late.countFrame();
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
    late.countFrame();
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
