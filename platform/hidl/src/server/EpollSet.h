// One epoll set of the serving transport. Each event's data points at a
// Watched, armed for one event at a time (EPOLLONESHOT) under its hand-off
// lock (Watched.h); the set counts the threads waiting on it.
//
// Thread-safe: epoll is, and the count is atomic.
#ifndef HIDL_SERVER_EPOLLSET_H
#define HIDL_SERVER_EPOLLSET_H

#include <android-base/unique_fd.h>
#include <sys/epoll.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "Watched.h"

namespace android::hardware::details {

class EpollSet {
  public:
    EpollSet() : mFd(epoll_create1(EPOLL_CLOEXEC)) {}

    /** Below 0 when the set could not be made. */
    int fd() const { return mFd.get(); }
    /** Adds (EPOLL_CTL_ADD) or re-arms (EPOLL_CTL_MOD) fd; false (errno set) when epoll refuses. */
    bool arm(int op, int fd, Watched* watched, uint32_t events = EPOLLIN | EPOLLONESHOT);
    void remove(int fd) { epoll_ctl(mFd, EPOLL_CTL_DEL, fd, nullptr); }
    /**
     * Waits up to timeoutMs (-1: without end) for one event, counted among
     * the waiting meanwhile.
     * @return epoll_wait's result; *watched is the event's when it is 1
     */
    int wait(int timeoutMs, Watched** watched);
    /** An event that is ready now, taken without waiting; null when none is. */
    Watched* takeReady();
    /** Threads in wait() now. */
    size_t waiting() const { return mWaiting.load(std::memory_order_relaxed); }

  private:
    android::base::unique_fd mFd;
    std::atomic<size_t> mWaiting{0};
};

}  // namespace android::hardware::details

#endif  // HIDL_SERVER_EPOLLSET_H
