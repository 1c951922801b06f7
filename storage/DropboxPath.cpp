#include "DropboxPath.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <posix/NoDestructor.h>
#include <posix/ThreadAnnotations.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace vendor::tevo::hardware::zylvndhal::storage {

namespace {

using android::base::unique_fd;

// Directories on the way are only searched, as the kernel's own walk does:
// one that may be searched but not listed still leads on.
constexpr int kPathFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int kListFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr unsigned long long kBeneathOnly =
        RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
// openat2 answers EAGAIN when a rename raced with the lookup.
constexpr int kRaceRetries = 8;

int parentFlags(ParentAccess access) {
    return access == ParentAccess::kSync ? kListFlags : kPathFlags;
}

// The root's descriptor, kept while the root's path names the same directory.
class HeldRoot {
  public:
    using Fd = std::shared_ptr<const unique_fd>;

    /** The held descriptor, opened anew when the root was replaced. @return null, errno set */
    Fd get() {
        // The root's own path is followed as it stands.
        struct stat now = {};
        if (stat(kVendorDataRoot, &now) != 0) return nullptr;
        std::lock_guard<std::mutex> lock(mLock);
        if (mFd != nullptr && now.st_dev == mDev && now.st_ino == mIno) return mFd;
        unique_fd fd(open(kVendorDataRoot, O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat opened = {};
        if (fd.get() < 0 || fstat(fd.get(), &opened) != 0) return nullptr;
        mFd = std::make_shared<const unique_fd>(std::move(fd));
        mDev = opened.st_dev;
        mIno = opened.st_ino;
        return mFd;
    }

    /** Drops fd if it is still the one held, so that the next get() opens the root again. */
    void forget(const Fd& fd) {
        std::lock_guard<std::mutex> lock(mLock);
        if (mFd == fd) mFd.reset();
    }

  private:
    std::mutex mLock;
    Fd mFd GUARDED_BY(mLock);
    dev_t mDev GUARDED_BY(mLock) = 0;
    ino_t mIno GUARDED_BY(mLock) = 0;
};

HeldRoot& heldRoot() {
    // Calls may still run at exit.
    static ::zylvndhal::posix::NoDestructor<HeldRoot> root;
    return *root;
}

// A held descriptor of a directory that was removed: its name may have been
// made again with the same inode number, which stat cannot tell apart.
bool isRemoved(int fd) {
    struct stat st = {};
    return fstat(fd, &st) != 0 || st.st_nlink == 0;
}

// Names of the path below the root; "." and empty names (from "//") drop out
// as the kernel would drop them. A last name "." still counts for what the
// path names: the directory itself.
std::vector<std::string> splitNames(const char* below, bool* trailingSeparator, bool* lastIsDot) {
    std::vector<std::string> names;
    std::string name;
    *lastIsDot = false;
    for (const char* c = below;; ++c) {
        if (*c == '/' || *c == '\0') {
            if (!name.empty()) {
                *lastIsDot = name == ".";
                if (!*lastIsDot) names.push_back(name);
            }
            name.clear();
            if (*c == '\0') break;
        } else {
            name += *c;
        }
    }
    size_t length = std::strlen(below);
    *trailingSeparator = length > 0 && below[length - 1] == '/';
    return names;
}

// The directories below the root that lead to the entry, as one relative path.
std::string parentPath(const std::vector<std::string>& names) {
    if (names.size() < 2) return ".";
    std::string path = names[0];
    for (size_t i = 1; i + 1 < names.size(); ++i) path.append("/").append(names[i]);
    return path;
}

std::atomic<bool> gHaveOpenat2{true};

// One lookup by the kernel, held beneath the root. @return the fd, or -1 with errno set
int openBeneath(int root, const std::string& path, int flags) {
    struct open_how how = {};
    how.flags = static_cast<unsigned long long>(flags);
    how.resolve = kBeneathOnly;
    for (int attempt = 0;; ++attempt) {
        const long fd = syscall(SYS_openat2, root, path.c_str(), &how, sizeof(how));
        if (fd >= 0) return static_cast<int>(fd);
        if (errno != EAGAIN || attempt == kRaceRetries) break;
    }
    // Only ".." could climb out, and the names hold none.
    if (errno == EXDEV) errno = EACCES;
    return -1;
}

// The same lookup, one directory at a time, for kernels without openat2.
int openByWalk(int root, const std::vector<std::string>& names, int flags) {
    unique_fd dir(openat(root, ".", kPathFlags));
    for (size_t i = 0; dir.get() >= 0 && i + 2 < names.size(); ++i) {
        dir.reset(openat(dir.get(), names[i].c_str(), kPathFlags));
    }
    if (dir.get() < 0) return -1;
    const char* last = names.size() < 2 ? "." : names[names.size() - 2].c_str();
    return openat(dir.get(), last, flags | O_NOFOLLOW);
}

int openParent(int root, const std::vector<std::string>& names, int flags) {
    if (gHaveOpenat2.load(std::memory_order_relaxed)) {
        const int fd = openBeneath(root, parentPath(names), flags);
        if (fd >= 0 || errno != ENOSYS) return fd;
        gHaveOpenat2.store(false, std::memory_order_relaxed);
    }
    return openByWalk(root, names, flags);
}

}  // namespace

int resolveDropboxPath(const char* path, DropboxEntry* entry, ParentAccess access) {
    if (std::strlen(path) >= PATH_MAX) return ENAMETOOLONG;
    const size_t rootLength = sizeof(kVendorDataRoot) - 1;
    if (std::strncmp(path, kVendorDataRoot, rootLength) != 0 ||
        (path[rootLength] != '/' && path[rootLength] != '\0')) {
        return EACCES;
    }
    bool trailingSeparator = false;
    bool lastIsDot = false;
    std::vector<std::string> names = splitNames(path + rootLength, &trailingSeparator, &lastIsDot);
    for (const std::string& name : names) {
        if (name == "..") return EACCES;
    }
    entry->name = names.empty() ? std::string() : names.back();
    entry->mustBeDirectory = trailingSeparator || lastIsDot;
    entry->namesItself = lastIsDot;

    const int flags = parentFlags(access);
    for (int attempt = 0; attempt < 2; ++attempt) {
        HeldRoot::Fd root = heldRoot().get();
        if (root == nullptr) return errno;
        unique_fd parent(openParent(root->get(), names, flags));
        if (parent.get() >= 0) {
            entry->parent = std::move(parent);
            return 0;
        }
        const int error = errno;
        if ((error != ENOENT && error != ESTALE) || !isRemoved(root->get())) return error;
        heldRoot().forget(root);
    }
    return ENOENT;
}

unique_fd openDropboxDirectory(const DropboxEntry& entry) {
    const char* name = entry.isRoot() ? "." : entry.name.c_str();
    return unique_fd(openat(entry.parent.get(), name, kListFlags));
}

}  // namespace vendor::tevo::hardware::zylvndhal::storage
