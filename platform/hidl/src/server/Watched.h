// What the serving threads' epoll set watches; each event's data points at one.
//
// A one-shot event hands the watched object from the thread that armed it
// to the thread that takes the event. The kernel orders the two, but a race
// detector sees no order in an EPOLL_CTL_MOD (nor that the arming call is
// done with the fd before the taker may close it): arming under the
// object's hand-off lock, and taking that lock once after the event, says
// it where it can see, at the cost of an uncontended lock.
#ifndef HIDL_SERVER_WATCHED_H
#define HIDL_SERVER_WATCHED_H

#include <mutex>

namespace android::hardware::details {

struct Watched {
    enum class Kind { kListener, kConnection, kSweep, kStop };
    explicit Watched(Kind k) : kind(k) {}

    /** Held while the object is armed; the arming thread touches it no more after. */
    std::mutex& handOffLock() { return mHandOff; }
    /** After its event arrived: what the arming thread did is seen. */
    void takeOver() { std::lock_guard<std::mutex> guard(mHandOff); }

    const Kind kind;

  private:
    std::mutex mHandOff;
};

}  // namespace android::hardware::details

#endif  // HIDL_SERVER_WATCHED_H
