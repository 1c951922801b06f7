// The process that attached the shared-memory queue. It is held by a process
// descriptor (pidfd) and known by its process key, so a pid that the system
// hands out again is never taken for the owner, an owner in a pid namespace
// the service cannot see (pid 0) is held all the same, and a watcher thread
// reports the owner's end as soon as it happens.
//
// Thread-safety: the accessors and isProcess() may be called from any thread. The end
// callback runs on the watcher's own thread. The destructor stops and joins
// that thread: it must not run on it, nor while holding a lock that the
// callback takes.
#ifndef ZYLVNDHAL_STORAGE_QUEUEOWNER_H
#define ZYLVNDHAL_STORAGE_QUEUEOWNER_H

#include <android-base/unique_fd.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "Status.h"

namespace vendor::tevo::hardware::zylvndhal::storage {

class QueueOwner {
  public:
    /** Called once with the owner whose process has ended. */
    using EndCallback = std::function<void(const QueueOwner* ended)>;

    /**
     * Holds the process of pidFd, whose pid reads pid here (0 in a pid
     * namespace this one cannot see), and starts watching for its end.
     * @param onEnd runs on the watcher's thread once the process has ended,
     *              unless the owner is destroyed first
     * @param owner receives the owner; null on failure
     * @return ok, or a failure of attaching: for a pidfd below 0 with errno
     *         as the call that failed to make it left it, or when no watcher
     *         can be started
     */
    static Status watch(android::base::unique_fd pidFd, pid_t pid, EndCallback onEnd,
                        std::unique_ptr<QueueOwner>* owner);
    /**
     * The same for the process with pid pid; it fails also when the process
     * cannot be held (ESRCH: it has ended already; EINVAL: pid 0).
     */
    static Status watch(pid_t pid, EndCallback onEnd, std::unique_ptr<QueueOwner>* owner);

    ~QueueOwner();
    QueueOwner(const QueueOwner&) = delete;
    QueueOwner& operator=(const QueueOwner&) = delete;

    /** The owner's pid as it reads here; 0 for one in another pid namespace. */
    pid_t pid() const { return mPid; }
    /** Whether the owner's pid cannot be seen from here (another pid namespace). */
    bool inAnotherPidNamespace() const { return mPid == 0; }

    /**
     * Whether the process with processKey names the owner, while the owner
     * lives. A key that names a process only by its pid counts only while
     * callerPidFd, the caller's pidfd, shows it alive too (below 0: never).
     */
    bool isProcess(uint64_t processKey, int callerPidFd) const;

  private:
    QueueOwner(pid_t pid, android::base::unique_fd pidFd, android::base::unique_fd stopEvent,
               EndCallback onEnd);
    void waitForEnd();

    const pid_t mPid;
    const uint64_t mKey;
    const android::base::unique_fd mPidFd;
    const android::base::unique_fd mStopEvent;
    const EndCallback mOnEnd;
    std::thread mWatcher;
};

}  // namespace vendor::tevo::hardware::zylvndhal::storage

#endif  // ZYLVNDHAL_STORAGE_QUEUEOWNER_H
