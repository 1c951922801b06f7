#include "DropboxPath.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <posix/NoDestructor.h>
#include <posix/ThreadAnnotations.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>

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

// Counts the times the root's path was found naming another directory.
std::atomic<uint64_t> gRootGeneration{0};

// The root's descriptor, kept while the root's path names the same directory.
class HeldRoot {
  public:
    using Fd = std::shared_ptr<const unique_fd>;

    /** The held descriptor, opened anew when the root was replaced. */
    Status get(Fd* held) {
        // The root's own path is followed as it stands.
        struct stat now = {};
        if (stat(kVendorDataRoot, &now) != 0) return Status::fromErrno(Status::Doing::kResolving);
        bool replaced = false;
        {
            std::lock_guard<std::mutex> lock(mLock);
            if (mFd == nullptr || now.st_dev != mDev || now.st_ino != mIno) {
                unique_fd fd(open(kVendorDataRoot, O_PATH | O_DIRECTORY | O_CLOEXEC));
                struct stat opened = {};
                if (fd.get() < 0 || fstat(fd.get(), &opened) != 0) {
                    return Status::fromErrno(Status::Doing::kResolving);
                }
                replaced = mDev != 0 || mIno != 0;
                mFd = std::make_shared<const unique_fd>(std::move(fd));
                mDev = opened.st_dev;
                mIno = opened.st_ino;
            }
            *held = mFd;
        }
        // Another directory holds other files than the ones counted.
        if (replaced) gRootGeneration.fetch_add(1, std::memory_order_relaxed);
        return Status::ok();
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

// The path below the root taken apart: the directories that lead to the
// entry as one relative path, and the entry's name. "." and empty names
// (from "//") drop out as the kernel would drop them; a last name "." still
// counts for what the path names: the directory itself.
struct PathParts {
    std::string parent;
    std::string name;
    bool trailingSeparator = false;
    bool lastIsDot = false;
};

// @return false when a name is "..", which could climb out of the root
bool splitPath(std::string_view below, PathParts* parts) {
    bool haveName = false;
    for (size_t start = 0; start <= below.size();) {
        const size_t end = std::min(below.find('/', start), below.size());
        const std::string_view name = below.substr(start, end - start);
        start = end + 1;
        if (name.empty()) continue;
        parts->lastIsDot = name == ".";
        if (parts->lastIsDot) continue;
        if (name == "..") return false;
        if (haveName) {
            if (!parts->parent.empty()) parts->parent += '/';
            parts->parent += parts->name;
        }
        parts->name.assign(name);
        haveName = true;
    }
    if (parts->parent.empty()) parts->parent = ".";
    parts->trailingSeparator = !below.empty() && below.back() == '/';
    return true;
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
int openByWalk(int root, const std::string& parentPath, int flags) {
    unique_fd dir(openat(root, ".", kPathFlags));
    std::string_view rest = parentPath;
    for (size_t slash; dir.get() >= 0 && (slash = rest.find('/')) != std::string_view::npos;) {
        dir.reset(openat(dir.get(), std::string(rest.substr(0, slash)).c_str(), kPathFlags));
        rest.remove_prefix(slash + 1);
    }
    if (dir.get() < 0) return -1;
    return openat(dir.get(), std::string(rest).c_str(), flags | O_NOFOLLOW);
}

int openParent(int root, const std::string& parentPath, int flags) {
    if (gHaveOpenat2.load(std::memory_order_relaxed)) {
        const int fd = openBeneath(root, parentPath, flags);
        if (fd >= 0 || errno != ENOSYS) return fd;
        gHaveOpenat2.store(false, std::memory_order_relaxed);
    }
    return openByWalk(root, parentPath, flags);
}

}  // namespace

Status resolveDropboxPath(const ConfinedPath& path, DropboxEntry* entry, ParentAccess access) {
    using Doing = Status::Doing;
    if (!path.isConfined()) return path.status();
    const std::string_view seen = path.seen();
    if (sizeof(kVendorDataRoot) - 1 + seen.size() >= PATH_MAX) {
        return Status::failure(Doing::kResolving, ENAMETOOLONG);
    }
    PathParts parts;
    if (!splitPath(seen, &parts)) return Status::failure(Doing::kResolving, EACCES);
    entry->name = std::move(parts.name);
    entry->mustBeDirectory = parts.trailingSeparator || parts.lastIsDot;
    entry->namesItself = parts.lastIsDot;

    const int flags = parentFlags(access);
    for (int attempt = 0; attempt < 2; ++attempt) {
        HeldRoot::Fd root;
        if (Status held = heldRoot().get(&root); !held.isOk()) return held;
        unique_fd parent(openParent(root->get(), parts.parent, flags));
        if (parent.get() >= 0) {
            entry->parent = std::move(parent);
            return Status::ok();
        }
        const int error = errno;
        if ((error != ENOENT && error != ESTALE) || !isRemoved(root->get())) {
            return Status::failure(Doing::kResolving, error);
        }
        heldRoot().forget(root);
    }
    return Status::failure(Doing::kResolving, ENOENT);
}

uint64_t dropboxRootGeneration() {
    return gRootGeneration.load(std::memory_order_relaxed);
}

Status openDropboxDirectory(const DropboxEntry& entry, unique_fd* dir) {
    const char* name = entry.isRoot() ? "." : entry.name.c_str();
    dir->reset(openat(entry.parent.get(), name, kListFlags));
    return dir->ok() ? Status::ok() : Status::fromErrno(Status::Doing::kResolving);
}

}  // namespace vendor::tevo::hardware::zylvndhal::storage
