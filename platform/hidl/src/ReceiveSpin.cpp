/*
 * Polls a connection with non-blocking receives until the window ends, and lets the results of
 * past spins decide whether the next receive spins at all.
 */
#include "ReceiveSpin.h"

#include <posix/SteadyClock.h>

namespace android::hardware::details {

using zylvndhal::posix::steadyNowNs;

ReceiveStep ReceiveSpin::receive(FrameAssembler& frames, int fd, IoError* error) {
    if (!spinsNow()) return ReceiveStep::kWouldBlock;
    const int64_t endNs = steadyNowNs() + mWindowNs;
    for (;;) {
        const ReceiveStep step = frames.receive(fd, ReadMode::kNonBlocking, error);
        // Part of a frame means a large one: the caller's receive bounds the rest.
        if (step != ReceiveStep::kWouldBlock || frames.inFrame()) {
            arrived();
            return step;
        }
        if (steadyNowNs() >= endNs) {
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
    // While backed off, 31 receives in a row return false and the 32nd probes.
    if (++mSinceProbe < kProbeInterval) return false;
    mSinceProbe = 0;
    return true;
}

void ReceiveSpin::arrived() {
    mPhase = Phase::kSpinning;
    mMisses = 0;
}

void ReceiveSpin::missed() {
    // The count stops at the limit and only arrived() clears it, so one missed probe keeps the
    // spin backed off.
    if (mMisses < kMissesToBackOff) ++mMisses;
    if (mMisses == kMissesToBackOff) mPhase = Phase::kBackedOff;
}

}  // namespace android::hardware::details
