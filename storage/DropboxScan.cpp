#include "DropboxScan.h"

#include <android-base/unique_fd.h>
#include <dirent.h>
#include <fcntl.h>
#include <posix/SteadyClock.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "HiddenNames.h"

namespace vendor::tevo::hardware::zylvndhal::storage {

namespace {

constexpr int kOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};
using DirStream = std::unique_ptr<DIR, DirCloser>;

bool changedBefore(const struct stat& st, const timespec& time) {
    return st.st_ctim.tv_sec < time.tv_sec ||
           (st.st_ctim.tv_sec == time.tv_sec && st.st_ctim.tv_nsec < time.tv_nsec);
}

class Scan {
  public:
    Scan(const timespec& startedAt, const DropboxScanLimits& limits, const std::atomic<bool>* stop)
        : mStartedAt(startedAt),
          mLimits(limits),
          mStop(stop),
          mDeadlineNs(
                  ::zylvndhal::posix::steadyNowNs() +
                  std::chrono::duration_cast<std::chrono::nanoseconds>(limits.timeLimit).count()) {}

    DropboxScanResult run(int topFd);

  private:
    bool shouldEnd() const;
    void visit(int dirFd, const char* name);
    void removeLeftoverDirectory(int dirFd, const char* name);
    bool descend(int dirFd, const char* name);

    const timespec mStartedAt;
    const DropboxScanLimits mLimits;
    const std::atomic<bool>* mStop;
    const int64_t mDeadlineNs;
    std::vector<DirStream> mLevels;
    DropboxScanResult mResult;
};

bool Scan::shouldEnd() const {
    return (mStop != nullptr && mStop->load(std::memory_order_relaxed)) ||
           ::zylvndhal::posix::steadyNowNs() >= mDeadlineNs;
}

DropboxScanResult Scan::run(int topFd) {
    // The walk closes what it opens: the caller's descriptor stays its own.
    if (!descend(topFd, ".")) return mResult;
    while (!mLevels.empty()) {
        if (shouldEnd()) {
            mResult.complete = false;
            break;
        }
        DIR* dir = mLevels.back().get();
        errno = 0;
        const dirent* entry = readdir(dir);
        if (entry == nullptr) {
            if (errno != 0) mResult.complete = false;
            mLevels.pop_back();
            continue;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
            continue;
        }
        visit(dirfd(dir), entry->d_name);
    }
    return mResult;
}

void Scan::visit(int dirFd, const char* name) {
    struct stat st = {};
    if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        // Gone since the listing: a client removed it meanwhile.
        if (errno != ENOENT) mResult.complete = false;
        return;
    }
    const HiddenName hidden = classifyHiddenName(name);
    const bool earlierRun = changedBefore(st, mStartedAt);
    if (S_ISREG(st.st_mode)) {
        if (hidden == HiddenName::kTemporary && earlierRun && unlinkat(dirFd, name, 0) == 0) {
            ++mResult.leftoversRemoved;
            return;
        }
        ++mResult.files;
        mResult.bytes += static_cast<uint64_t>(st.st_size);
    } else if (S_ISDIR(st.st_mode)) {
        const bool leftover = hidden == HiddenName::kRemoval && earlierRun;
        // A removal needs two levels of its own: the subtree and one inside.
        if (mLevels.size() + (leftover ? 2 : 1) > mLimits.maxOpenLevels) {
            ++mResult.directoriesTooDeep;
            mResult.complete = false;
        } else if (leftover) {
            removeLeftoverDirectory(dirFd, name);
        } else if (!descend(dirFd, name)) {
            mResult.complete = false;
        }
    }
}

// The removal that moved it up had taken it from the tree already: it goes
// whole, with what is left inside.
void Scan::removeLeftoverDirectory(int dirFd, const char* name) {
    android::base::unique_fd subtree(openat(dirFd, name, kOpenFlags));
    if (!subtree.ok()) {
        mResult.complete = false;
        return;
    }
    // What an earlier run left was never counted: it leaves no account.
    emptyDirectoryTree(subtree.get(), nullptr, mLimits.maxOpenLevels - mLevels.size());
    subtree.reset();
    if (unlinkat(dirFd, name, AT_REMOVEDIR) == 0) {
        ++mResult.leftoversRemoved;
    } else {
        mResult.complete = false;
    }
}

bool Scan::descend(int dirFd, const char* name) {
    android::base::unique_fd fd(openat(dirFd, name, kOpenFlags));
    if (!fd.ok()) return false;
    DirStream stream(fdopendir(fd.get()));
    if (stream == nullptr) return false;
    [[maybe_unused]] const int owned = fd.release();  // the stream owns it now
    mLevels.push_back(std::move(stream));
    return true;
}

}  // namespace

DropboxScanResult scanDropbox(int topFd, const timespec& startedAt, const DropboxScanLimits& limits,
                              const std::atomic<bool>* stop) {
    Scan scan(startedAt, limits, stop);
    return scan.run(topFd);
}

}  // namespace vendor::tevo::hardware::zylvndhal::storage
