#include "Listener.h"

#include <fcntl.h>
#include <hidl/SocketTransport.h>
#include <log/log.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "InheritedSocket.h"

namespace android::hardware::details {

namespace {

using ::android::base::unique_fd;

constexpr mode_t kLockMode = 0600;
// Connections waiting to be accepted. Clients keep theirs, so few are new
// at once, and a connect beyond sleeps until there is room; kept short so
// that a uid that floods the backlog (and is refused, AcceptPacing.h) makes
// another uid's connect wait for little ahead of it.
constexpr int kListenBacklog = 256;

// An errno of 0 would read as OK, so it becomes UNKNOWN_ERROR.
status_t errnoStatus(int errnum) {
    return errnum != 0 ? -errnum : UNKNOWN_ERROR;
}

}  // namespace

Listener::~Listener() {
    close();
}

status_t Listener::open(const sp<::android::hidl::base::V1_0::IBase>& served, const char* fqName,
                        const std::string& instance, Dispatcher dispatch) {
    name = std::string(fqName) + "/" + instance;
    std::string error;
    mPath = socketPath(fqName, instance, &error);
    if (mPath.empty()) {
        ALOGE("cannot serve %s: %s", name.c_str(), error.c_str());
        return BAD_VALUE;
    }
    mSocketName = std::string(fqName) + "-" + instance;
    const int errnum = mDirectory.open(socketDirectory(), &error);
    if (errnum != 0) {
        ALOGE("cannot serve %s: %s (set HIDL_SOCKET_DIR)", name.c_str(), error.c_str());
        return errnum == EPERM ? PERMISSION_DENIED : errnoStatus(errnum);
    }
    status_t status = takeLock();
    if (status == OK) status = takeInherited() ? OK : putSocketInPlace();
    if (status != OK) return status;
    object = served;
    dispatcher = dispatch;
    return OK;
}

status_t Listener::takeLock() {
    // Held while served: a second server of the instance is refused, and the
    // socket of a dead one, whose lock the kernel dropped, may be replaced.
    const std::string lockName = mSocketName + ".lock";
    // O_NOFOLLOW makes a symlink under the lock's name an error, and O_CLOEXEC keeps a program
    // started by this process from inheriting the lock and holding it on.
    mLock.reset(openat(mDirectory.fd(), lockName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                       kLockMode));
    if (mLock < 0) {
        const int errnum = errno;
        ALOGE("cannot serve %s: %s/%s: %s", name.c_str(), mDirectory.path().c_str(),
              lockName.c_str(), std::strerror(errnum));
        return errnoStatus(errnum);
    }
    struct stat status = {};
    if (fstat(mLock, &status) != 0) {
        const int errnum = errno;
        ALOGE("cannot serve %s: %s: %s", name.c_str(), lockName.c_str(), std::strerror(errnum));
        return errnoStatus(errnum);
    }
    if (status.st_uid != geteuid() && status.st_uid != 0) {
        ALOGE("cannot serve %s: its lock file %s/%s belongs to uid %u, which could hold it",
              name.c_str(), mDirectory.path().c_str(), lockName.c_str(), status.st_uid);
        return PERMISSION_DENIED;
    }
    // Anyone who may open the lock may hold it and keep the service out.
    if ((status.st_mode & 07777) != kLockMode && status.st_uid == geteuid()) {
        // Only the permission bits are compared: a file found at 0644 is set to 0600. One that
        // belongs to root is left alone by other users, who could not change it.
        fchmod(mLock, kLockMode);
    }
    if (flock(mLock, LOCK_EX | LOCK_NB) != 0) {
        const int errnum = errno;
        if (errnum == EWOULDBLOCK) {
            ALOGE("cannot serve %s: it is already served on %s", name.c_str(), mPath.c_str());
            return ALREADY_EXISTS;
        }
        ALOGE("cannot serve %s: lock %s: %s", name.c_str(), lockName.c_str(),
              std::strerror(errnum));
        return errnoStatus(errnum);
    }
    return OK;
}

bool Listener::takeInherited() {
    socket = takeInheritedSocket(mPath);
    mInherited = socket >= 0;
    if (mInherited) ALOGI("%s: listening on the inherited socket %s", name.c_str(), mPath.c_str());
    return mInherited;
}

status_t Listener::putSocketInPlace() {
    const int dir = mDirectory.fd();
    struct stat existing = {};
    if (fstatat(dir, mSocketName.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISSOCK(existing.st_mode)) {
            ALOGE("cannot serve %s: %s exists and is not a socket", name.c_str(), mPath.c_str());
            return ALREADY_EXISTS;
        }
        ALOGI("replacing the stale socket %s", mPath.c_str());
    }
    // Made ready under a name of its own, then renamed into place: a client
    // never finds a socket that does not listen yet.
    const std::string tmpName = mSocketName + ".new";
    const std::string tmpPath = mPath + ".new";
    unlinkat(dir, tmpName.c_str(), 0);
    unique_fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd < 0) {
        const int errnum = errno;
        ALOGE("cannot serve %s: socket: %s", name.c_str(), std::strerror(errnum));
        return errnoStatus(errnum);
    }
    if (!mDirectory.pathStillNamesIt()) {
        ALOGE("cannot serve %s: %s was replaced while the service started", name.c_str(),
              mDirectory.path().c_str());
        return PERMISSION_DENIED;
    }
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, tmpPath.c_str(), sizeof(address.sun_path) - 1);
    // The steps after bind go through the checked directory: a socket bound
    // anywhere else never gets the service's name.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        fchmodat(dir, tmpName.c_str(), kSocketMode, 0) != 0 || listen(fd, kListenBacklog) != 0 ||
        renameat(dir, tmpName.c_str(), dir, mSocketName.c_str()) != 0) {
        const int errnum = errno;
        unlinkat(dir, tmpName.c_str(), 0);
        ALOGE("cannot serve %s: socket %s: %s", name.c_str(), mPath.c_str(), std::strerror(errnum));
        return errnoStatus(errnum);
    }
    socket = std::move(fd);
    return OK;
}

void Listener::close() {
    if (socket < 0) return;
    socket.reset();
    if (!mInherited) unlinkat(mDirectory.fd(), mSocketName.c_str(), 0);
}

}  // namespace android::hardware::details
