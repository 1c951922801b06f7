// Process descriptors (pidfds): a handle on one process that never names
// another, even once its pid is handed out again, and that turns readable
// when the process ends, so a poll or an epoll set can watch it.
//
// Thread-safe: nothing here keeps state.
#ifndef ZYLVNDHAL_POSIX_PROCESSFD_H
#define ZYLVNDHAL_POSIX_PROCESSFD_H

#include <android-base/unique_fd.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

namespace zylvndhal::posix {

/**
 * Opens a close-on-exec pidfd of pid.
 * @return the descriptor, or one below 0 with errno set (ESRCH: no such
 *         process; EINVAL for a pid below 1)
 */
inline android::base::unique_fd openProcessFd(pid_t pid) {
    if (pid < 1) {
        errno = EINVAL;
        return android::base::unique_fd();
    }
    // glibc 2.36 declares pidfd_open without C linkage, so C++ cannot link it.
    return android::base::unique_fd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
}

/**
 * Whether the process of pidFd has ended, waiting up to waitMs for it to end;
 * a descriptor that cannot be polled proves no life.
 */
inline bool processHasEnded(int pidFd, int waitMs = 0) {
    pollfd ended = {pidFd, POLLIN, 0};
    int ready;
    do {
        ready = poll(&ended, 1, waitMs);
    } while (ready < 0 && errno == EINTR);
    return ready != 0;
}

}  // namespace zylvndhal::posix

#endif  // ZYLVNDHAL_POSIX_PROCESSFD_H
