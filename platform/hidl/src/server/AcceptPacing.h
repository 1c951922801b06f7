// Listeners that rest a moment because a uid keeps connecting faster than
// its share (ConnectionRate.h): its connections wait in the backlog, its
// threads in connect(), instead of costing the accepting thread a refusal
// each. A rest lasts kRestPerBusy times the batch of accepts before it, so
// that refusals take at most a fifth of the thread's time whatever a refusal
// costs the kernel, and at least kMinRestNs. It stays that short so that
// another uid's connection waits little longer than the backlog ahead of it
// takes to accept.
//
// Thread-compatible: the accepting thread's own.
#ifndef HIDL_SERVER_ACCEPTPACING_H
#define HIDL_SERVER_ACCEPTPACING_H

#include <cstdint>
#include <utility>
#include <vector>

#include "Listener.h"

namespace android::hardware::details {

class AcceptPacing {
  public:
    static constexpr int64_t kRestPerBusy = 4;
    static constexpr int64_t kMinRestNs = 1000000;

    /**
     * listener rests from nowNs (steady clock) before it accepts again,
     * after a batch of accepts that took busyNs.
     */
    void rest(Listener* listener, int64_t nowNs, int64_t busyNs);
    /** epoll_wait's timeout until the next rest ends (rounded up); -1 when none rests. */
    int waitMs(int64_t nowNs) const;
    /** The listeners whose rest is over at nowNs, to be armed again. */
    std::vector<Listener*> takeRested(int64_t nowNs);
    /** Every resting listener, rested or not. */
    std::vector<Listener*> takeAll();

  private:
    std::vector<std::pair<Listener*, int64_t>> mResting;
};

}  // namespace android::hardware::details

#endif  // HIDL_SERVER_ACCEPTPACING_H
