// When a process whose sockets were handed down may end for want of
// clients: no connection open, and none made, for the time it was given.
// The accepting thread asks at each sweep, so the end comes up to one sweep
// interval late, never early.
//
// Not thread-safe but for setAfterMs(): the accepting thread's own.
#ifndef HIDL_SERVER_IDLEEXIT_H
#define HIDL_SERVER_IDLEEXIT_H

#include <atomic>
#include <cstdint>

namespace android::hardware::details {

class IdleExit {
  public:
    /** From any thread before serving: the idle time that ends it; 0 never. */
    void setAfterMs(int64_t ms) { mAfterNs.store(ms * 1000000, std::memory_order_relaxed); }
    int64_t afterMs() const { return mAfterNs.load(std::memory_order_relaxed) / 1000000; }
    bool enabled() const { return afterMs() > 0; }

    /** A connection was admitted. */
    void connected() { mConnectedSinceCheck = true; }
    /**
     * Whether the idle time is over as of nowNs, with openConnections open;
     * true once, after which the process no longer accepts.
     */
    bool due(int64_t nowNs, uint64_t openConnections);
    /** Whether due() has said so: nothing is accepted any more. */
    bool ended() const { return mEnded; }

  private:
    std::atomic<int64_t> mAfterNs{0};
    bool mConnectedSinceCheck = false;
    bool mStarted = false;
    int64_t mLastBusyNs = 0;
    bool mEnded = false;
};

}  // namespace android::hardware::details

#endif  // HIDL_SERVER_IDLEEXIT_H
