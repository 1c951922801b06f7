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

// What mkdir answers for a confined path, reached without following a link.
// @return 0 when made, else the errno value
int makeDirectory(const char* path) {
    DropboxEntry target;
    const int error = resolveDropboxPath(path, &target);
    if (error == ENOENT && target.isRoot() && !target.namesItself) {
        // A root that someone else removed is made again, as mkdir would make it.
        return mkdir(kVendorDataRoot, kDirectoryMode) == 0 ? 0 : errno;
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
    return mkdirat(target.parent.get(), target.name.c_str(), kDirectoryMode) == 0 ? 0 : errno;
}

// Removes the tree at a confined path; a path that names no directory is
// left alone. The root and a directory named by a last "." are emptied only.
TreeRemovalOutcome removeTreeAt(DropboxUsage& account, const char* path) {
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
    const TreeRemovalOutcome outcome = emptyDirectoryTreeInParallel(dirFd.get(), &account);
    // The root's owner, mode and label come from the device: it stays.
    // rmdir refuses a last name ".".
    if (target.isRoot() || target.namesItself) return outcome;
    unlinkat(target.parent.get(), target.name.c_str(), AT_REMOVEDIR);
    return outcome;
}

}  // namespace

bool removeTree(DropboxUsage& account, const char* confinedPath) {
    return removeTreeAt(account, confinedPath) == TreeRemovalOutcome::kFinished;
}

int32_t updateDirectory(const WriteContext& context, std::string_view callerPath, bool create) {
    std::string confined = confinePath(callerPath);
    if (confined.empty()) {
        ALOGE("%s", texts::kPathNotCorrect);
        return -1;
    }
    if (!create) {
        // Entries the file system refuses to let go are no failure of the
        // call; a removal cut short by the service's own limits is.
        return removeTree(context.usage, confined.c_str()) ? 0 : -1;
    }

    const int error = makeDirectory(confined.c_str());
    if (error == EEXIST) {
        ALOGD("%s is already exist", confined.c_str());
        return 0;
    }
    return error == 0 ? 0 : -1;
}

}  // namespace vendor::tevo::hardware::zylvndhal::storage
