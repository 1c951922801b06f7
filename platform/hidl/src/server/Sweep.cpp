/*
 * Drives a periodic pass from a non-blocking monotonic timer: cutLate() drains the tick and cuts
 * connections, and takePaused() empties the list that pause() fills.
 */
#include "Sweep.h"

#include <log/log.h>
#include <posix/SteadyClock.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace android::hardware::details {

Sweep::Sweep(int64_t intervalMs)
    : mIntervalMs(intervalMs),
      mTimer(timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK)),
      mSchedule(intervalMs) {}

bool Sweep::startTimer() {
    // Seconds stay 0, so the interval must be 1 to 999 ms: 250 gives 250000000 ns, while 1000
    // makes timerfd_settime fail with EINVAL.
    const itimerspec sweep = {{0, mIntervalMs * 1000000}, {0, mIntervalMs * 1000000}};
    return timerfd_settime(mTimer, 0, &sweep, nullptr) == 0;
}

void Sweep::pause(Listener* listener) {
    std::lock_guard<std::mutex> guard(mLock);
    mPaused.push_back(listener);
}

void Sweep::cutLate(ConnectionTable* connections, const FrameBudget& budget) {
    uint64_t ticks = 0;
    // EAGAIN only means no tick is pending; the cut below runs whatever the read returns.
    if (read(mTimer, &ticks, sizeof(ticks)) < 0 && errno != EAGAIN) {
        const int errnum = errno;
        ALOGE("sweep timer: %s", std::strerror(errnum));
    }
    connections->cutLate(zylvndhal::posix::steadyNowNs(), budget.contended());
}

std::vector<Listener*> Sweep::takePaused() {
    std::vector<Listener*> paused;
    std::lock_guard<std::mutex> guard(mLock);
    paused.swap(mPaused);
    return paused;
}

}  // namespace android::hardware::details
