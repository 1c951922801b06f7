// Directory creation and recursive removal below the vendor data root.
#include <dirent.h>
#include <fcntl.h>
#include <log/log.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "DropboxPath.h"
#include "ZylvndhalImpl.h"

namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation {

namespace {

constexpr mode_t kDirectoryMode = 0770;

bool isDirectoryEntry(int dirFd, const struct dirent* entry) {
    if (entry->d_type != DT_UNKNOWN) return entry->d_type == DT_DIR;
    struct stat st = {};
    return fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};
using DirStream = std::unique_ptr<DIR, DirCloser>;

// Empties the directory open as dirFd. Failures are silent: what cannot be
// removed stays, and so do the directories above it.
void removeContents(android::base::unique_fd dirFd) {
    DirStream stream(fdopendir(dirFd.get()));
    if (!stream) return;
    [[maybe_unused]] int adopted = dirFd.release();  // the stream closes it now
    DIR* dir = stream.get();
    while (const struct dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        if (isDirectoryEntry(dirfd(dir), entry)) {
            // O_NOFOLLOW: an entry swapped for a link since readdir is unlinked below.
            android::base::unique_fd childFd(
                    openat(dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (childFd.get() >= 0) {
                removeContents(std::move(childFd));
                unlinkat(dirfd(dir), name, AT_REMOVEDIR);
                continue;
            }
        }
        unlinkat(dirfd(dir), name, 0);
    }
}

// What mkdir answers for a confined path, reached without following a link.
// @return 0 when made, else the errno value
int makeDirectory(const char* path) {
    DropboxEntry target;
    const int error = resolveDropboxPath(path, &target);
    if (error == ENOENT && target.isRoot() && !target.namesItself) {
        // A root removed earlier is made again, as mkdir would make it.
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

}  // namespace

Return<void> ZylvndhalImpl::delete_dir_tree(const char* path) {
    DropboxEntry target;
    android::base::unique_fd dirFd;
    if (resolveDropboxPath(path, &target) == 0) dirFd = openDropboxDirectory(target);
    if (dirFd.get() < 0) {
        ALOGD("%s is null", path);
        return ::android::hardware::Void();
    }
    removeContents(std::move(dirFd));
    // rmdir refuses a last name ".": the emptied directory stays.
    if (target.namesItself) return ::android::hardware::Void();
    if (target.isRoot()) {
        rmdir(kVendorDataRoot);
    } else {
        unlinkat(target.parent.get(), target.name.c_str(), AT_REMOVEDIR);
    }
    return ::android::hardware::Void();
}

Return<int32_t> ZylvndhalImpl::update_vendor_dropbox(const hidl_string& path, bool create) {
    std::string callerPath(path);
    std::lock_guard<std::mutex> lock(mLock);

    std::string confined = validate_path(callerPath);
    if (confined.empty()) {
        ALOGE("[ERROR] Path is not correct");
        return -1;
    }
    if (!create) {
        delete_dir_tree(confined.c_str());
        return 0;
    }

    const int error = makeDirectory(confined.c_str());
    if (error == EEXIST) {
        ALOGD("%s is already exist", confined.c_str());
        return 0;
    }
    return error == 0 ? 0 : -1;
}

}  // namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation
