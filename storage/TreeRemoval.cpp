#include "TreeRemoval.h"

#include <android-base/unique_fd.h>
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation {

namespace {

// O_NOFOLLOW: an entry swapped for a link since readdir is unlinked instead.
constexpr int kOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr char kMovedPrefix[] = ".zylvndhal-rm-";

bool isDirectoryEntry(int dirFd, const struct dirent* entry) {
    if (entry->d_type != DT_UNKNOWN) return entry->d_type == DT_DIR;
    struct stat st = {};
    return fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};
using DirStream = std::unique_ptr<DIR, DirCloser>;

// A directory of the walk: its listing and its name in the level above.
struct Level {
    DirStream stream;
    std::string name;
};

// One removal: passes over the tree until no pass has moved a directory up.
class TreeWalk {
  public:
    explicit TreeWalk(int topFd) : mTopFd(topFd) { mLevels.reserve(kMaxOpenLevels); }

    /** @return whether a directory was moved up, which takes another pass */
    bool pass();

    bool cutShort() const { return mCutShort; }

  private:
    int currentFd() const { return dirfd(mLevels.back().stream.get()); }
    bool descend(int fd, std::string name);
    void ascend();
    void moveUp(const struct dirent* entry);
    void noteFailure() {
        if (isOwnResourceError(errno)) mCutShort = true;
    }

    const int mTopFd;
    std::vector<Level> mLevels;
    bool mMoved = false;
    bool mCutShort = false;
};

bool TreeWalk::pass() {
    mMoved = false;
    // A descriptor of its own, so each pass lists the top from its start.
    if (!descend(openat(mTopFd, ".", kOpenFlags), std::string())) return false;
    while (!mLevels.empty()) {
        const struct dirent* entry = readdir(mLevels.back().stream.get());
        if (entry == nullptr) {
            ascend();
            continue;
        }
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        const int fd = currentFd();
        if (isDirectoryEntry(fd, entry)) {
            if (mLevels.size() == kMaxOpenLevels) {
                moveUp(entry);
                continue;
            }
            if (descend(openat(fd, name, kOpenFlags), name)) continue;
        }
        if (unlinkat(fd, name, 0) != 0) noteFailure();
    }
    return mMoved;
}

// Takes over fd (a directory opened below the current level) as the new level.
bool TreeWalk::descend(int fd, std::string name) {
    if (fd < 0) {
        noteFailure();
        return false;
    }
    DirStream stream(fdopendir(fd));
    if (stream == nullptr) {
        noteFailure();
        close(fd);
        return false;
    }
    mLevels.push_back(Level{std::move(stream), std::move(name)});
    return true;
}

void TreeWalk::ascend() {
    const std::string name = std::move(mLevels.back().name);
    mLevels.pop_back();
    if (mLevels.empty()) return;  // the top stays
    if (unlinkat(currentFd(), name.c_str(), AT_REMOVEDIR) != 0) noteFailure();
}

// The inode number keeps the hidden names of one file system apart.
void TreeWalk::moveUp(const struct dirent* entry) {
    const std::string hidden = kMovedPrefix + std::to_string(entry->d_ino);
    if (renameat2(currentFd(), entry->d_name, mTopFd, hidden.c_str(), RENAME_NOREPLACE) == 0) {
        mMoved = true;
        return;
    }
    if (errno != EINVAL) return;  // left in place: a mount point, or no permission
    // A file system without RENAME_NOREPLACE: never replace what is there.
    struct stat st = {};
    if (fstatat(mTopFd, hidden.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT &&
        renameat(currentFd(), entry->d_name, mTopFd, hidden.c_str()) == 0) {
        mMoved = true;
    }
}

}  // namespace

TreeRemovalOutcome emptyDirectoryTree(int dirFd) {
    TreeWalk walk(dirFd);
    while (walk.pass() && !walk.cutShort()) {
    }
    return walk.cutShort() ? TreeRemovalOutcome::kCutShort : TreeRemovalOutcome::kFinished;
}

}  // namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation
