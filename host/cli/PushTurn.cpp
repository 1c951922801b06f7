/*
 * Serializes pushes between processes with flock on a file next to the service's socket. take
 * first tries without blocking, so that onWait is called only when there is a real wait, then
 * blocks until the lock is free. The lock lives as long as the descriptor in mLock.
 */
#include "PushTurn.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zylvndhal::cli {
namespace {

// Readable by all: a lock taken through a read-only descriptor still counts,
// so users who may not write the directory share a file another user made.
constexpr mode_t kLockMode = 0666;

android::base::unique_fd openLock(const std::string& path) {
    android::base::unique_fd fd(TEMP_FAILURE_RETRY(
            open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kLockMode)));
    // Only a lack of write access leads to the read-only attempt, which needs the file to exist
    // already. Other errors, such as a symbolic link refused by O_NOFOLLOW, go to the caller
    // through errno.
    if (fd.get() < 0 && (errno == EACCES || errno == EROFS)) {
        fd.reset(TEMP_FAILURE_RETRY(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)));
    }
    return fd;
}

}  // namespace

// For /run/x/sock the result is /run/x/.sock.push; a name without a slash gives a file in the
// current directory.
std::string PushTurn::lockPath(const std::string& socketPath) {
    const size_t slash = socketPath.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : socketPath.substr(0, slash);
    const std::string name = slash == std::string::npos ? socketPath : socketPath.substr(slash + 1);
    return dir + "/." + name + ".push";
}

PushTurn::Result PushTurn::take(const std::string& socketPath, const std::function<void()>& onWait,
                                std::string* why) {
    const std::string path = lockPath(socketPath);
    mLock = openLock(path);
    if (mLock.get() < 0) {
        *why = path + ": " + std::strerror(errno);
        return Result::kUnlocked;
    }
    if (flock(mLock.get(), LOCK_EX | LOCK_NB) == 0) return Result::kTaken;
    if (errno == EWOULDBLOCK) {
        onWait();
        if (TEMP_FAILURE_RETRY(flock(mLock.get(), LOCK_EX)) == 0) return Result::kTaken;
    }
    *why = path + ": " + std::strerror(errno);
    // Drops the descriptor, so the object holds nothing after a failed attempt.
    mLock.reset();
    return Result::kUnlocked;
}

}  // namespace zylvndhal::cli
