#include "QueueOwner.h"

#include <log/log.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation {

namespace {

// glibc 2.36 declares pidfd_open without C linkage, so C++ cannot link it:
// the system call is made directly. Its descriptors are close-on-exec.
int openPidFd(pid_t pid) {
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

// A pidfd is readable once its process has ended.
bool hasEnded(int pidFd) {
    pollfd ended = {pidFd, POLLIN, 0};
    int ready;
    do {
        ready = poll(&ended, 1, 0);
    } while (ready < 0 && errno == EINTR);
    // A descriptor that cannot be polled proves no life either.
    return ready != 0;
}

}  // namespace

std::unique_ptr<QueueOwner> QueueOwner::watch(pid_t pid, EndCallback onEnd) {
    android::base::unique_fd pidFd(openPidFd(pid));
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
    return pid == mPid && !hasEnded(mPidFd.get());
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

}  // namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation
