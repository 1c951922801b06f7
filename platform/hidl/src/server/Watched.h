// What the serving threads' epoll set watches; each event's data points at one.
//
// A one-shot event hands the watched object from the thread that armed it
// to the thread that takes the event. The kernel orders the two, but a
// race detector sees no order in an EPOLL_CTL_MOD: the release before each
// arm and the acquire after each event say it where it can see.
#ifndef HIDL_SERVER_WATCHED_H
#define HIDL_SERVER_WATCHED_H

#include <atomic>
#include <cstdint>

namespace android::hardware::details {

struct Watched {
    enum class Kind { kListener, kConnection, kSweep, kStop };
    explicit Watched(Kind k) : kind(k) {}
    /** Before the object is armed: what this thread wrote goes with the event. */
    void handOff() { mHandOffs.fetch_add(1, std::memory_order_release); }
    /** After its event arrived: what the arming thread wrote is seen. */
    void takeOver() const { (void)mHandOffs.load(std::memory_order_acquire); }

    const Kind kind;

  private:
    std::atomic<uint64_t> mHandOffs{0};
};

}  // namespace android::hardware::details

#endif  // HIDL_SERVER_WATCHED_H
