// The process that attached the shared-memory queue. It is held by a process
// descriptor (pidfd), so a pid that the system hands out again after the
// owner's end is never taken for the owner, and a watcher thread reports
// that end as soon as it happens.
//
// Thread-safety: pid() and isProcess() may be called from any thread. The end
// callback runs on the watcher's own thread. The destructor stops and joins
// that thread: it must not run on it, nor while holding a lock that the
// callback takes.
#ifndef ZYLVNDHAL_STORAGE_QUEUEOWNER_H
#define ZYLVNDHAL_STORAGE_QUEUEOWNER_H

#include <android-base/unique_fd.h>
#include <sys/types.h>

#include <functional>
#include <memory>
#include <thread>

namespace vendor::tevo::hardware::zylvndhal::storage {

class QueueOwner {
  public:
    /** Called once with the owner whose process has ended. */
    using EndCallback = std::function<void(const QueueOwner* ended)>;

    /**
     * Holds process pid and starts watching for its end.
     * @param onEnd runs on the watcher's thread once the process has ended,
     *              unless the owner is destroyed first
     * @return null, with errno set, when the process cannot be held (ESRCH:
     *         it has ended already) or no watcher can be started
     */
    static std::unique_ptr<QueueOwner> watch(pid_t pid, EndCallback onEnd);

    ~QueueOwner();
    QueueOwner(const QueueOwner&) = delete;
    QueueOwner& operator=(const QueueOwner&) = delete;

    pid_t pid() const { return mPid; }

    /** Whether pid names the owner: the owner's pid, while the owner lives. */
    bool isProcess(pid_t pid) const;

  private:
    QueueOwner(pid_t pid, android::base::unique_fd pidFd, android::base::unique_fd stopEvent,
               EndCallback onEnd);
    void waitForEnd();

    const pid_t mPid;
    const android::base::unique_fd mPidFd;
    const android::base::unique_fd mStopEvent;
    const EndCallback mOnEnd;
    std::thread mWatcher;
};

}  // namespace vendor::tevo::hardware::zylvndhal::storage

#endif  // ZYLVNDHAL_STORAGE_QUEUEOWNER_H
