// A short, bounded spin on a non-blocking receive before a receive blocks.
//
// A thread that blocks in recvmsg and is woken by its peer's send takes tens
// of microseconds to run again where an idle CPU sleeps (a VM's halted vCPU
// most of all): on a small call that wake-up is most of the round trip, once
// on each side. A thread that keeps receiving without blocking for a few
// microseconds more than its peer takes to answer is running when the bytes
// come. The spin is bounded by its window and adapts: where the peer did
// not answer within the window kMissesToBackOff times in a row, receives
// block at once, and only one in kProbeInterval spins again to see whether
// the peer has become quick. A receive that spun and missed then blocks as
// it would have, so a miss costs CPU time (at most the window), never
// latency.
//
// Not thread-safe: one per connection, used by the thread that receives on it.
#ifndef HIDL_RECEIVESPIN_H
#define HIDL_RECEIVESPIN_H

#include <hidl/transport/FrameIo.h>

#include <cstdint>

#include "frame/FrameAssembler.h"

namespace android::hardware::details {

class ReceiveSpin {
  public:
    /**
     * How long a client spins for its reply: above what the service takes
     * to serve a small call while its thread is running (a few to 20 us
     * here), below the cost of a missed spin that matters beside a call
     * that stores (100 us and more), which the spin leaves to blocking.
     */
    static constexpr int64_t kReplyWindowNs = 50'000;
    /**
     * How long a serving thread spins for a connection's next frame after
     * its reply: a client that calls in a loop sends again within a few
     * microseconds of reading its reply; one that works longer between
     * calls is waited for by the blocking receive.
     */
    static constexpr int64_t kNextFrameWindowNs = 30'000;
    /** Misses in a row after which receives block at once. */
    static constexpr unsigned kMissesToBackOff = 2;
    /** While backed off, one receive in this many spins again. */
    static constexpr unsigned kProbeInterval = 32;

    explicit ReceiveSpin(int64_t windowNs) : mWindowNs(windowNs) {}

    /**
     * Receives without blocking until something arrives or the window passes,
     * when the peer has answered within it lately; otherwise returns at once.
     * @return the step of the last receive: kWouldBlock when nothing or only
     *         part of a frame came, for the caller's own receive to go on
     */
    ReceiveStep receive(FrameAssembler& frames, int fd, IoError* error);

    /**
     * A receive that may wait: spins first when spin is given, then, when
     * nothing came, receives as mode allows. Part of a frame that came while
     * spinning is left to the caller's wait, which bounds the rest.
     */
    static ReceiveStep receiveAfter(ReceiveSpin* spin, FrameAssembler& frames, int fd,
                                    ReadMode mode, IoError* error);

  private:
    enum class Phase {
        /** The peer answers within the window: every receive spins. */
        kSpinning,
        /** It did not, kMissesToBackOff times in a row: receives block, but for probes. */
        kBackedOff,
    };

    bool spinsNow();
    void arrived();
    void missed();

    const int64_t mWindowNs;
    Phase mPhase = Phase::kSpinning;
    unsigned mMisses = 0;
    unsigned mSinceProbe = 0;
};

}  // namespace android::hardware::details

#endif  // HIDL_RECEIVESPIN_H
