// A short, bounded spin on a non-blocking receive before a receive blocks.
//
// A thread that blocks in recvmsg and is woken by its peer's send takes tens
// of microseconds to run again where an idle CPU sleeps (a VM's halted vCPU
// most of all): on a small call that wake-up is most of the round trip, once
// on each side. A thread that keeps receiving without blocking for a few
// microseconds more than its peer takes to answer is running when the bytes
// come.
//
// The spin must not cost more CPU time than the wake-up it saves. A receive
// that blocks costs this side about kWorthNs of CPU time (going to sleep,
// being woken, the peer's wake-up call): a spin that waited longer than that
// cost more than it saved, so it counts as a miss although the bytes came.
// After kMissesToBackOff misses in a row receives block at once, and only a
// probe spins again to see whether the peer has become quick; each probe that
// finds nothing within the window, or finds it late, doubles the distance to
// the next, up to kMaxProbeInterval, so a caller paced slower than the window
// pays for a probe about once in a thousand calls. Probes fall on the frames
// whose number on the connection is a multiple of the distance, a power of
// two: both ends of a connection may have backed off, each slow because the
// other blocks, and only probes on the same call find each other quick, so
// both ends number the calls alike (the client its requests, the service the
// frames it received). A receive that spun and missed then blocks as it would
// have, so a miss costs CPU time (at most the window), never latency.
//
// No thread spins while as many threads of the process spin as it has CPUs
// to run on: a spin then takes the CPU its peer would answer on. The switch
// ZYLVNDHAL_RECEIVE_SPIN=0 in the environment, or turnOff(), stops every
// spin of the process.
//
// Not thread-safe: one per connection, used by the thread that receives on it.
// The switch and the count of spinning threads are process-wide atomics.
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
    static constexpr int64_t kReplyWindowNs = 30'000;
    /**
     * How long a serving thread spins for a connection's next frame after
     * its reply: a client that calls in a loop sends again within a few
     * microseconds of reading its reply; one that works longer between
     * calls is waited for by the blocking receive.
     */
    static constexpr int64_t kNextFrameWindowNs = 20'000;
    /**
     * A spin that waited longer than this before the bytes came cost more
     * CPU time than the blocking receive it replaced: it counts as a miss.
     */
    static constexpr int64_t kWorthNs = 8'000;
    /** Misses in a row after which receives block at once. */
    static constexpr unsigned kMissesToBackOff = 2;
    /** While backed off, probes come on every this many frames at first (a power of two). */
    static constexpr uint64_t kProbeInterval = 32;
    /** The longest distance between probes (a power of two). */
    static constexpr uint64_t kMaxProbeInterval = 1024;
    /** The variable that turns the spin off when it holds "0". */
    static constexpr const char* kSwitchVariable = "ZYLVNDHAL_RECEIVE_SPIN";

    /** @param worthNs the longest wait that counts as a hit (kWorthNs but in tests) */
    explicit ReceiveSpin(int64_t windowNs, int64_t worthNs = kWorthNs);

    /**
     * Counts a frame of the connection: the client's before it waits for
     * each reply, the service's for each frame it received.
     */
    void countFrame() { ++mFrames; }

    /** Stops every spin of this process from now on; the service's option. */
    static void turnOff();
    /** Whether receives in this process may spin (the switch, not the back-off). */
    static bool allowed();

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
        /** The peer answers soon enough: every receive spins. */
        kSpinning,
        /** It did not, kMissesToBackOff times in a row: receives block, but for probes. */
        kBackedOff,
    };

    bool spinsNow();
    void arrived(int64_t waitedNs);
    void missed();
    void probeLater();

    const int64_t mWindowNs;
    const int64_t mWorthNs;
    Phase mPhase = Phase::kSpinning;
    unsigned mMisses = 0;
    uint64_t mProbeInterval = kProbeInterval;
    /** Frames counted on the connection (countFrame). */
    uint64_t mFrames = 0;
    /** The frame of the last probe: one probe a frame. */
    uint64_t mProbedFrame = 0;
};

}  // namespace android::hardware::details

#endif  // HIDL_RECEIVESPIN_H
