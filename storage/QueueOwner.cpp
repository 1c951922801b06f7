#include "QueueOwner.h"

#include <log/log.h>
#include <poll.h>
#include <posix/ProcessFd.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

namespace vendor::tevo::hardware::zylvndhal::storage {

std::unique_ptr<QueueOwner> QueueOwner::watch(pid_t pid, EndCallback onEnd) {
    android::base::unique_fd pidFd(::zylvndhal::posix::openProcessFd(pid));
    if (pidFd.get() < 0) return nullptr;
    android::base::unique_fd stopEvent(eventfd(0, EFD_CLOEXEC));
    if (stopEvent.get() < 0) return nullptr;
    std::unique_ptr<QueueOwner> owner(
            new QueueOwner(pid, std::move(pidFd), std::move(stopEvent), std::move(onEnd)));
    try {
        owner->mWatcher = std::thread(&QueueOwner::waitForEnd, owner.get());
    } catch (const std::system_error& e) {
        errno = e.code().value();
        return nullptr;
    }
    return owner;
}

QueueOwner::QueueOwner(pid_t pid, android::base::unique_fd pidFd,
                       android::base::unique_fd stopEvent, EndCallback onEnd)
    : mPid(pid),
      mPidFd(std::move(pidFd)),
      mStopEvent(std::move(stopEvent)),
      mOnEnd(std::move(onEnd)) {}

QueueOwner::~QueueOwner() {
    if (!mWatcher.joinable()) return;
    // Fails only when the counter is full, and then the watcher wakes anyway.
    (void)!eventfd_write(mStopEvent.get(), 1);
    mWatcher.join();
}

bool QueueOwner::isProcess(pid_t pid) const {
    return pid == mPid && !::zylvndhal::posix::processHasEnded(mPidFd.get());
}

void QueueOwner::waitForEnd() {
    pollfd events[2] = {{mPidFd.get(), POLLIN, 0}, {mStopEvent.get(), POLLIN, 0}};
    for (;;) {
        if (poll(events, 2, -1) < 0) {
            if (errno == EINTR) continue;
            ALOGE("[ERROR] cannot watch queue owner %d: %s", mPid, std::strerror(errno));
            return;
        }
        if (events[1].revents != 0) return;
        if (events[0].revents != 0) {
            mOnEnd(this);
            return;
        }
    }
}

}  // namespace vendor::tevo::hardware::zylvndhal::storage
