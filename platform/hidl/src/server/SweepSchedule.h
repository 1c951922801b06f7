// Whether the sweep timer (late frames, paused listeners) is armed in the
// control set. When a re-arm fails the accepting thread waits on the set
// for one interval at a time instead, sweeps on each timeout and re-arms
// again, so that deadlines keep holding.
//
// Not thread-safe: the accepting thread's own.
#ifndef HIDL_SERVER_SWEEPSCHEDULE_H
#define HIDL_SERVER_SWEEPSCHEDULE_H

#include <cstdint>

namespace android::hardware::details {

class SweepSchedule {
  public:
    explicit SweepSchedule(int64_t intervalMs) : mIntervalMs(intervalMs) {}

    /** After each re-arm of the timer (errnum: its errno when it failed); logs what changed. */
    void rearmed(bool armed, int errnum);
    /** epoll_wait's timeout on the control set: none while the timer is armed. */
    int waitMs() const { return mArmed ? -1 : static_cast<int>(mIntervalMs); }
    /** An empty wait means a sweep is due only while the timer is not armed. */
    bool sweepOnTimeout() const { return !mArmed; }

  private:
    const int64_t mIntervalMs;
    bool mArmed = true;
};

}  // namespace android::hardware::details

#endif  // HIDL_SERVER_SWEEPSCHEDULE_H
