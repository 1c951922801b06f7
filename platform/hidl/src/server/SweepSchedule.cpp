#define LOG_TAG "HidlTransport"

#include "SweepSchedule.h"

#include <log/log.h>

#include <cstring>

namespace android::hardware::details {

void SweepSchedule::rearmed(bool armed, int errnum) {
    // Once per change: a failure that lasts would otherwise log every interval.
    if (!armed && mArmed) {
        ALOGE("sweep timer: epoll: %s; sweeping every %lld ms without it until it can be armed "
              "again",
              std::strerror(errnum), static_cast<long long>(mIntervalMs));
    } else if (armed && !mArmed) {
        ALOGI("sweep timer armed again");
    }
    mArmed = armed;
}

}  // namespace android::hardware::details
