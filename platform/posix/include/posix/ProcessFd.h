// Process descriptors (pidfds): a handle on one process that never names
// another, even once its pid is handed out again, and that turns readable
// when the process ends, so a poll or an epoll set can watch it; and the key
// that tells one process from every other.
//
// Thread-safe: nothing here keeps state.
#ifndef ZYLVNDHAL_POSIX_PROCESSFD_H
#define ZYLVNDHAL_POSIX_PROCESSFD_H

#include <android-base/unique_fd.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

// Linux 6.5 and later; older headers lack the name.
#ifndef SO_PEERPIDFD
#define SO_PEERPIDFD 77
#endif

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

/**
 * A close-on-exec pidfd of the process at the other end of the connected Unix
 * socket, the one that connected, also when its pid cannot be seen from here
 * (another pid namespace).
 * @return the descriptor, or one below 0 with errno set (ENOPROTOOPT: a
 *         kernel before 6.5)
 */
inline android::base::unique_fd peerProcessFd(int socket) {
    int pidFd = -1;
    socklen_t length = sizeof(pidFd);
    if (getsockopt(socket, SOL_SOCKET, SO_PEERPIDFD, &pidFd, &length) != 0) {
        return android::base::unique_fd();
    }
    return android::base::unique_fd(pidFd);
}

/**
 * Tells processes apart, for as long as the system runs: the pidfs inode of
 * a process where pidfs gives each process its own (Linux 6.9 and later),
 * otherwise its pid with kPidKeyTag set, which names one process only while
 * that process lives. 0 names none.
 */
using ProcessKey = uint64_t;
inline constexpr ProcessKey kPidKeyTag = uint64_t{1} << 63;

/** The key of the process of pidFd (below 0: none), whose pid is pid. */
inline ProcessKey processKey(int pidFd, pid_t pid) {
    // pidfs ("PIDF"); before it, every pidfd shares one anonymous inode.
    constexpr decltype(statfs::f_type) kPidfsMagic = 0x50494446;
    struct statfs system = {};
    struct stat status = {};
    if (pidFd >= 0 && fstatfs(pidFd, &system) == 0 && system.f_type == kPidfsMagic &&
        fstat(pidFd, &status) == 0 && (status.st_ino & kPidKeyTag) == 0) {
        return status.st_ino;
    }
    return kPidKeyTag | static_cast<uint32_t>(pid);
}

/**
 * Whether key names a process of its own: a pidfs inode, or a pid that this
 * process can see (0 is the pid of every process in a pid namespace it cannot).
 */
inline bool keyNamesOneProcess(ProcessKey key) {
    return key != 0 && key != kPidKeyTag;
}

}  // namespace zylvndhal::posix

#endif  // ZYLVNDHAL_POSIX_PROCESSFD_H
