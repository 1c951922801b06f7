/*
 * Stops the transport along two separate paths: a write to the eventfd wakes threads in epoll,
 * while two flags under mLock and one condition variable wake the thread in wait().
 */
#include "StopEvent.h"

#include <log/log.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace android::hardware::details {

StopEvent::StopEvent() : mFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void StopEvent::signal() {
    const uint64_t one = 1;
    if (write(mFd, &one, sizeof(one)) != sizeof(one)) {
        const int errnum = errno;
        ALOGE("cannot stop the transport: %s", std::strerror(errnum));
    }
}

void StopEvent::finish() {
    std::lock_guard<std::mutex> guard(mLock);
    mOverNow = true;
    mOver.notify_all();
}

void StopEvent::ask() {
    std::lock_guard<std::mutex> guard(mLock);
    mAsked = true;
    mOver.notify_all();
}

StopEvent::Waited StopEvent::wait() {
    std::unique_lock<std::mutex> guard(mLock);
    zylvndhal::posix::LockHeld held(mLock);
    while (!mOverNow && !mAsked) mOver.wait(guard);
    // The end wins over a pending ask and is never reset; mAsked is cleared, so two asks before a
    // wait() yield one kAsked.
    if (mOverNow) return Waited::kOver;
    mAsked = false;
    return Waited::kAsked;
}

}  // namespace android::hardware::details
