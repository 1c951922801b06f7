// Directory creation and recursive removal below the vendor data root.
#include <fcntl.h>
#include <log/log.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/ServiceTexts.h>

#include <cerrno>
#include <cstring>

#include "DropboxPath.h"
#include "Storage.h"
#include "TreeRemoval.h"

namespace vendor::tevo::hardware::zylvndhal::storage {

namespace texts = V1_0::texts;

namespace {

constexpr mode_t kDirectoryMode = 0770;
// The directory that holds the root.
constexpr char kRootParent[] = "/data/vendor";

// Makes the entries of the directory at dirFd/name durable. A directory
// that may be searched but not read cannot be opened to be synced: its
// entries are as durable as the file system makes them.
// @return 0, or the errno value of the sync
int syncDirectory(int dirFd, const char* name) {
    android::base::unique_fd dir(openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.ok()) return 0;
    return fsync(dir.get()) == 0 ? 0 : errno;
}

// A new directory's name is durable once its parent is synced.
int madeDurably(int error, int parentFd, const char* parent) {
    return error != 0 ? error : syncDirectory(parentFd, parent);
}

// What mkdir answers for a confined path, reached without following a link.
// @return 0 when made, else the errno value
int makeDirectory(const char* path) {
    DropboxEntry target;
    const int error = resolveDropboxPath(path, &target);
    if (error == ENOENT && target.isRoot() && !target.namesItself) {
        // A root that someone else removed is made again, as mkdir would make it.
        const int made = mkdir(kVendorDataRoot, kDirectoryMode) == 0 ? 0 : errno;
        return madeDurably(made, AT_FDCWD, kRootParent);
    }
    if (error != 0) return error;
    if (target.namesItself) {
        // "dir/." is dir itself: it exists already when it is a directory.
        struct stat st = {};
        const char* name = target.isRoot() ? "." : target.name.c_str();
        if (fstatat(target.parent.get(), name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
        return S_ISDIR(st.st_mode) ? EEXIST : ENOTDIR;
    }
    if (target.isRoot()) return EEXIST;
    const int made =
            mkdirat(target.parent.get(), target.name.c_str(), kDirectoryMode) == 0 ? 0 : errno;
    return madeDurably(made, target.parent.get(), ".");
}

// Removes the tree at a confined path; a path that names no directory is
// left alone. The root and a directory named by a last "." are emptied only.
TreeRemovalOutcome removeTreeAt(const char* path) {
    DropboxEntry target;
    android::base::unique_fd dirFd;
    int error = resolveDropboxPath(path, &target);
    if (error == 0) {
        dirFd = openDropboxDirectory(target);
        if (dirFd.get() < 0) error = errno;
    }
    // Without a descriptor to spare the service cannot tell what is there.
    if (isOwnResourceError(error)) return TreeRemovalOutcome::kCutShort;
    if (error != 0) {
        ALOGD("%s is null", path);
        return TreeRemovalOutcome::kFinished;
    }
    const TreeRemovalOutcome outcome = emptyDirectoryTreeInParallel(dirFd.get());
    // The root's owner, mode and label come from the device: it stays.
    // rmdir refuses a last name ".".
    if (target.isRoot() || target.namesItself) {
        fsync(dirFd.get());
        return outcome;
    }
    // Once the top's name is gone durably, nothing below it comes back.
    unlinkat(target.parent.get(), target.name.c_str(), AT_REMOVEDIR);
    syncDirectory(target.parent.get(), ".");
    return outcome;
}

}  // namespace

bool removeTree(const char* confinedPath) {
    return removeTreeAt(confinedPath) == TreeRemovalOutcome::kFinished;
}

int32_t updateDirectory(const std::string& callerPath, bool create) {
    std::string confined = confinePath(callerPath);
    if (confined.empty()) {
        ALOGE("%s", texts::kPathNotCorrect);
        return -1;
    }
    if (!create) {
        // Entries the file system refuses to let go are no failure of the
        // call; a removal cut short by the service's own limits is.
        return removeTree(confined.c_str()) ? 0 : -1;
    }

    const int error = makeDirectory(confined.c_str());
    if (error == EEXIST) {
        ALOGD("%s is already exist", confined.c_str());
        return 0;
    }
    return error == 0 ? 0 : -1;
}

}  // namespace vendor::tevo::hardware::zylvndhal::storage
