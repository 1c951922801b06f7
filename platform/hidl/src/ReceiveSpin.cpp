#include "ReceiveSpin.h"

#include <hidl/SocketTransport.h>
#include <posix/SteadyClock.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace android::hardware::details {

using zylvndhal::posix::steadyNowNs;

namespace {

enum Switch : int { kUnread = -1, kOff = 0, kOn = 1 };

std::atomic<int> gSwitch{kUnread};
std::atomic<unsigned> gSpinning{0};

int switchFromEnvironment() {
    const char* value = std::getenv(ReceiveSpin::kSwitchVariable);
    return value != nullptr && std::strcmp(value, "0") == 0 ? kOff : kOn;
}

// The CPUs this process may run on when it first spins.
unsigned spinCpus() {
    static const unsigned cpus = [] {
        cpu_set_t set;
        if (sched_getaffinity(0, sizeof(set), &set) != 0) return 1U;
        return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
    }();
    return cpus;
}

// A place among the threads that spin now, while there is a CPU for it.
class SpinTurn {
  public:
    SpinTurn() : mTaken(gSpinning.fetch_add(1, std::memory_order_relaxed) < spinCpus()) {}
    ~SpinTurn() { gSpinning.fetch_sub(1, std::memory_order_relaxed); }
    SpinTurn(const SpinTurn&) = delete;
    SpinTurn& operator=(const SpinTurn&) = delete;

    bool taken() const { return mTaken; }

  private:
    const bool mTaken;
};

}  // namespace

ReceiveSpin::ReceiveSpin(int64_t windowNs, int64_t worthNs)
    : mWindowNs(windowNs), mWorthNs(worthNs) {}

void ReceiveSpin::turnOff() {
    gSwitch.store(kOff, std::memory_order_relaxed);
}

bool ReceiveSpin::allowed() {
    int state = gSwitch.load(std::memory_order_relaxed);
    if (state == kUnread) {
        // Only the first reader's value counts, unless turnOff() came first.
        gSwitch.compare_exchange_strong(state, switchFromEnvironment(), std::memory_order_relaxed);
        state = gSwitch.load(std::memory_order_relaxed);
    }
    return state == kOn;
}

ReceiveStep ReceiveSpin::receive(FrameAssembler& frames, int fd, IoError* error) {
    if (!allowed() || !spinsNow()) return ReceiveStep::kWouldBlock;
    const SpinTurn turn;
    // Too many spin already: this receive blocks, which says nothing of the peer.
    if (!turn.taken()) return ReceiveStep::kWouldBlock;
    const int64_t startNs = steadyNowNs();
    const int64_t endNs = startNs + mWindowNs;
    for (;;) {
        const ReceiveStep step = frames.receive(fd, ReadMode::kNonBlocking, error);
        const int64_t nowNs = steadyNowNs();
        // Part of a frame means a large one: the caller's receive bounds the rest.
        if (step != ReceiveStep::kWouldBlock || frames.inFrame()) {
            arrived(nowNs - startNs);
            return step;
        }
        if (nowNs >= endNs) {
            missed();
            return step;
        }
    }
}

ReceiveStep ReceiveSpin::receiveAfter(ReceiveSpin* spin, FrameAssembler& frames, int fd,
                                      ReadMode mode, IoError* error) {
    if (spin != nullptr) {
        const ReceiveStep spun = spin->receive(frames, fd, error);
        if (spun != ReceiveStep::kWouldBlock || frames.inFrame()) return spun;
    }
    return frames.receive(fd, mode, error);
}

bool ReceiveSpin::spinsNow() {
    if (mPhase == Phase::kSpinning) return true;
    if (mFrames % mProbeInterval != 0 || mFrames == mProbedFrame) return false;
    mProbedFrame = mFrames;
    return true;
}

void ReceiveSpin::arrived(int64_t waitedNs) {
    if (waitedNs <= mWorthNs) {
        mPhase = Phase::kSpinning;
        mMisses = 0;
        mProbeInterval = kProbeInterval;
        return;
    }
    if (mPhase == Phase::kSpinning) {
        missed();
        return;
    }
    // A probe that came late: the peer may have been slow only because this
    // side did not spin (both woke each other); one more late arrival backs
    // off, and the next probe comes later, as the peer may just be slow.
    probeLater();
    mPhase = Phase::kSpinning;
    mMisses = kMissesToBackOff - 1;
}

void ReceiveSpin::missed() {
    if (mPhase == Phase::kBackedOff) {
        // Nothing came within the window: the next probe comes later.
        probeLater();
        return;
    }
    if (++mMisses >= kMissesToBackOff) mPhase = Phase::kBackedOff;
}

void ReceiveSpin::probeLater() {
    mProbeInterval = std::min(mProbeInterval * 2, kMaxProbeInterval);
}

void turnOffReceiveSpin() {
    ReceiveSpin::turnOff();
}

}  // namespace android::hardware::details
