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

namespace posix = ::zylvndhal::posix;

Status QueueOwner::watch(pid_t pid, EndCallback onEnd, std::unique_ptr<QueueOwner>* owner) {
    owner->reset();
    android::base::unique_fd pidFd(posix::openProcessFd(pid));
    if (pidFd.get() < 0) return Status::fromErrno(Status::Doing::kAttaching);
    return watch(std::move(pidFd), pid, std::move(onEnd), owner);
}

Status QueueOwner::watch(android::base::unique_fd pidFd, pid_t pid, EndCallback onEnd,
                         std::unique_ptr<QueueOwner>* owner) {
    owner->reset();
    // errno tells why the pidfd could not be made.
    if (pidFd.get() < 0) return Status::fromErrno(Status::Doing::kAttaching);
    android::base::unique_fd stopEvent(eventfd(0, EFD_CLOEXEC));
    if (stopEvent.get() < 0) return Status::fromErrno(Status::Doing::kAttaching);
    std::unique_ptr<QueueOwner> held(
            new QueueOwner(pid, std::move(pidFd), std::move(stopEvent), std::move(onEnd)));
    try {
        held->mWatcher = std::thread(&QueueOwner::waitForEnd, held.get());
    } catch (const std::system_error& e) {
        return Status::failure(Status::Doing::kAttaching, e.code().value());
    }
    *owner = std::move(held);
    return Status::ok();
}

// The key is computed while pidFd still holds the descriptor: members are initialised in the order
// of their declaration, and mKey stands before mPidFd. Were mPidFd first, pidFd.get() would
// already read -1.
QueueOwner::QueueOwner(pid_t pid, android::base::unique_fd pidFd,
                       android::base::unique_fd stopEvent, EndCallback onEnd)
    : mPid(pid),
      mKey(posix::processKey(pidFd.get(), pid)),
      mPidFd(std::move(pidFd)),
      mStopEvent(std::move(stopEvent)),
      mOnEnd(std::move(onEnd)) {}

QueueOwner::~QueueOwner() {
    // Not joinable when the thread failed to start, as watch() then drops the half-made owner.
    if (!mWatcher.joinable()) return;
    // Fails only when the counter is full, and then the watcher wakes anyway.
    (void)!eventfd_write(mStopEvent.get(), 1);
    mWatcher.join();
}

bool QueueOwner::isProcess(uint64_t processKey, int callerPidFd) const {
    if (processKey != mKey || !posix::keyNamesOneProcess(mKey)) return false;
    if (posix::processHasEnded(mPidFd.get())) return false;
    // A pid names the owner only while the caller it came from lives: a
    // connection whose maker has ended may carry a pid handed out again.
    const bool byPid = (mKey & posix::kPidKeyTag) != 0;
    return !byPid || (callerPidFd >= 0 && !posix::processHasEnded(callerPidFd));
}

void QueueOwner::waitForEnd() {
    pollfd events[2] = {{mPidFd.get(), POLLIN, 0}, {mStopEvent.get(), POLLIN, 0}};
    for (;;) {
        if (poll(events, 2, -1) < 0) {
            if (errno == EINTR) continue;
            ALOGE("[ERROR] cannot watch queue owner %d: %s", mPid, std::strerror(errno));
            return;
        }
        // The stop event is looked at first: when both descriptors are ready, the destructor's
        // request wins and no callback starts for an owner that is being destroyed.
        if (events[1].revents != 0) return;
        if (events[0].revents != 0) {
            mOnEnd(this);
            return;
        }
    }
}

}  // namespace vendor::tevo::hardware::zylvndhal::storage
