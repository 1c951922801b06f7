#include "EpollSet.h"

#include <mutex>

namespace android::hardware::details {

bool EpollSet::arm(int op, int fd, Watched* watched, uint32_t events) {
    epoll_event event = {};
    event.events = events;
    event.data.ptr = watched;
    std::lock_guard<std::mutex> handOff(watched->handOffLock());
    return epoll_ctl(mFd, op, fd, &event) == 0;
}

int EpollSet::wait(int timeoutMs, Watched** watched) {
    epoll_event event = {};
    mWaiting.fetch_add(1, std::memory_order_relaxed);
    const int ready = epoll_wait(mFd, &event, 1, timeoutMs);
    mWaiting.fetch_sub(1, std::memory_order_relaxed);
    if (ready == 1) *watched = static_cast<Watched*>(event.data.ptr);
    return ready;
}

Watched* EpollSet::takeReady() {
    epoll_event event = {};
    if (epoll_wait(mFd, &event, 1, 0) != 1) return nullptr;
    return static_cast<Watched*>(event.data.ptr);
}

}  // namespace android::hardware::details
