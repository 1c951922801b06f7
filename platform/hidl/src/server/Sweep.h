// The accepting thread's sweep, once per interval of its timer: it cuts the
// connections whose frame or reply is late (ConnectionTable::cutLate) and
// hands back the listeners paused since the last sweep to accept again.
// When the timer cannot be armed again the thread sweeps on the control
// set's timeouts instead (SweepSchedule.h).
//
// Thread-safe: the paused listeners have their own lock; the timer and its
// schedule are the accepting thread's (and startup's, before it runs).
#ifndef HIDL_SERVER_SWEEP_H
#define HIDL_SERVER_SWEEP_H

#include <android-base/unique_fd.h>
#include <posix/ThreadAnnotations.h>

#include <cstdint>
#include <mutex>
#include <vector>

#include "../frame/FrameBudget.h"
#include "ConnectionTable.h"
#include "Listener.h"
#include "SweepSchedule.h"
#include "Watched.h"

namespace android::hardware::details {

class Sweep {
  public:
    explicit Sweep(int64_t intervalMs);

    /** The timer; below 0 when it could not be made. */
    int timerFd() const { return mTimer.get(); }
    /** What the timer's events in the control set point at. */
    Watched* watched() { return &mWatched; }
    int64_t intervalMs() const { return mIntervalMs; }
    /** Starts the timer's intervals; false (errno set) when it refuses. */
    bool startTimer();

    /** epoll_wait's timeout on the control set, and whether its timeout is a sweep. */
    int waitMs() const { return mSchedule.waitMs(); }
    bool dueOnTimeout() const { return mSchedule.sweepOnTimeout(); }

    /** A listener that cannot accept now tries again at the next sweep. */
    void pause(Listener* listener) EXCLUDES(mLock);
    /** Takes the timer's tick and cuts the late connections of connections. */
    void cutLate(ConnectionTable* connections, const FrameBudget& budget);
    /** The listeners paused since the last sweep, to be armed again. */
    std::vector<Listener*> takePaused() EXCLUDES(mLock);
    /** After each sweep: whether the timer was armed again (errnum: why not). */
    void rearmed(bool armed, int errnum) { mSchedule.rearmed(armed, errnum); }

  private:
    const int64_t mIntervalMs;
    android::base::unique_fd mTimer;
    Watched mWatched{Watched::Kind::kSweep};
    SweepSchedule mSchedule;
    std::mutex mLock;
    std::vector<Listener*> mPaused GUARDED_BY(mLock);
};

}  // namespace android::hardware::details

#endif  // HIDL_SERVER_SWEEP_H
