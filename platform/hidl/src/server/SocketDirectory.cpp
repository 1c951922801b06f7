/*
 * Opens one directory and judges it through the descriptor it keeps, so the owner and mode checks
 * concern the inode that was opened, even if the path is renamed meanwhile. open() fills mPath and
 * mFd, which pathStillNamesIt() later compares. A caller relies on the descriptor only after
 * open() returned 0, because a refused directory stays open in mFd.
 */
#include "SocketDirectory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "../SocketTrust.h"

namespace android::hardware::details {

namespace {

constexpr mode_t kNewDirectoryMode = 0755;

}  // namespace

int SocketDirectory::open(const std::string& path, std::string* error) {
    mPath = path;
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    mFd.reset(::open(path.c_str(), kFlags));
    bool made = false;
    if (mFd < 0 && errno == ENOENT) {
        // EEXIST means another process made the directory after the first open; the second open
        // and the checks below then decide.
        if (mkdir(path.c_str(), kNewDirectoryMode) != 0 && errno != EEXIST) {
            // Saved first, since building the message may change errno.
            const int errnum = errno;
            *error = "socket directory " + path + ": cannot make it: " + std::strerror(errnum);
            return errnum;
        }
        made = true;
        mFd.reset(::open(path.c_str(), kFlags));
    }
    if (mFd < 0) {
        const int errnum = errno;
        *error = "socket directory " + path + ": " + std::strerror(errnum) +
                 (errnum == ELOOP || errnum == ENOTDIR ? " (it must be a directory, not a link)"
                                                       : "");
        return errnum;
    }
    struct stat status = {};
    if (fstat(mFd, &status) != 0) {
        const int errnum = errno;
        *error = "socket directory " + path + ": " + std::strerror(errnum);
        return errnum;
    }
    const uid_t self = geteuid();
    if (status.st_uid != self && status.st_uid != 0) {
        *error = "socket directory " + path + " belongs to uid " + std::to_string(status.st_uid) +
                 ", neither this service's uid " + std::to_string(self) +
                 " nor root: its owner could replace the service's socket";
        return EPERM;
    }
    // The umask may have narrowed a directory made here; clients must reach it.
    if (made && status.st_uid == self && fchmod(mFd, kNewDirectoryMode) == 0) {
        // Keeps the copy in step with fchmod for the check below: under umask 077, mkdir gives
        // 0700 and this makes it 0755.
        status.st_mode = (status.st_mode & ~07777) | kNewDirectoryMode;
    }
    if (othersMayWrite(status.st_mode)) {
        *error = "socket directory " + path + " (mode " + octalMode(status.st_mode) +
                 ") may be written by its group or others: they could replace the "
                 "service's socket";
        return EPERM;
    }
    return 0;
}

bool SocketDirectory::pathStillNamesIt() const {
    struct stat named = {};
    struct stat held = {};
    // lstat does not follow a link put in the directory's place, so that link's own inode fails
    // the comparison. A failed call also gives false.
    return lstat(mPath.c_str(), &named) == 0 && fstat(mFd, &held) == 0 &&
           named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

}  // namespace android::hardware::details
