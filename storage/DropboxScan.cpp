#include "DropboxScan.h"

#include <android-base/unique_fd.h>
#include <dirent.h>
#include <fcntl.h>
#include <posix/SteadyClock.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "DropboxUsage.h"
#include "EntryMark.h"
#include "HiddenNames.h"

namespace vendor::tevo::hardware::zylvndhal::storage {

namespace {

// O_NOFOLLOW also covers the gap between visit's fstatat and the open: a directory swapped for a
// link in between fails to open.
constexpr int kOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};
using DirStream = std::unique_ptr<DIR, DirCloser>;

// Compares the status change time, which a client cannot set as it can the modification time. An
// equal time is not before, so such an entry stays.
bool changedBefore(const struct stat& st, const timespec& time) {
    return st.st_ctim.tv_sec < time.tv_sec ||
           (st.st_ctim.tv_sec == time.tv_sec && st.st_ctim.tv_nsec < time.tv_nsec);
}

class Scan {
  public:
    Scan(const timespec& startedAt, const DropboxScanLimits& limits, const std::atomic<bool>* stop,
         DropboxUsage* usage)
        : mStartedAt(startedAt),
          mLimits(limits),
          mStop(stop),
          mUsage(usage),
          mReadHolders(usage != nullptr && usage->keepsHolders()),
          mDeadlineNs(
                  ::zylvndhal::posix::steadyNowNs() +
                  std::chrono::duration_cast<std::chrono::nanoseconds>(limits.timeLimit).count()) {}

    DropboxScanResult run(int topFd);

  private:
    bool shouldEnd() const;
    void countFiles(DIR* dir);
    void countFile(int dirFd, const char* name, const struct stat& st);
    void visit(int dirFd, const struct dirent* entry);
    bool isLeftoverDirectory(int dirFd, const char* name, const struct stat& st) const;
    void removeLeftoverDirectory(int dirFd, const char* name);
    bool descend(int dirFd, const char* name);

    const timespec mStartedAt;
    const DropboxScanLimits mLimits;
    const std::atomic<bool>* mStop;
    DropboxUsage* const mUsage;
    const bool mReadHolders;
    // On the steady clock, so setting the wall clock does not move the deadline; mStartedAt is
    // wall time because it is compared with file times.
    const int64_t mDeadlineNs;
    // The open directories from the top down to the one being read; the size is what visit checks
    // against maxOpenLevels.
    std::vector<DirStream> mLevels;
    DropboxScanResult mResult;
};

// Entries between two looks at the deadline while a directory's files are counted.
constexpr size_t kEntriesPerDeadlineCheck = 256;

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
        visit(dirfd(dir), entry);
    }
    return mResult;
}

// The first reading of a directory: its own files, while the dropbox's
// changes wait, so that each change is wholly before or after it.
void Scan::countFiles(DIR* dir) {
    const int dirFd = dirfd(dir);
    struct stat self = {};
    if (fstat(dirFd, &self) != 0) {
        mResult.complete = false;
        return;
    }
    std::optional<DropboxUsage::DirectoryPass> pass;
    if (mUsage != nullptr) {
        pass.emplace(*mUsage, DirectoryKey(self.st_dev, self.st_ino));
        // Moved while the scan ran and counted already where it was.
        if (!pass->firstTime()) return;
    }
    for (size_t seen = 0;; ++seen) {
        if (seen % kEntriesPerDeadlineCheck == 0 && shouldEnd()) {
            mResult.complete = false;
            return;
        }
        errno = 0;
        const dirent* entry = readdir(dir);
        if (entry == nullptr) {
            if (errno != 0) mResult.complete = false;
            return;
        }
        if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;
        struct stat st = {};
        if (fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // Gone since the listing: a client removed it meanwhile.
            if (errno != ENOENT) mResult.complete = false;
            continue;
        }
        if (S_ISREG(st.st_mode)) countFile(dirFd, entry->d_name, st);
    }
}

void Scan::countFile(int dirFd, const char* name, const struct stat& st) {
    std::optional<FileMark> mark;
    if (classifyHiddenName(name) == HiddenName::kTemporary) {
        // This run's new file, not yet stored: it is counted once it is.
        if (!changedBefore(st, mStartedAt)) return;
        mark = readFileMark(dirFd, name);
        if (mark.has_value() && unlinkat(dirFd, name, 0) == 0) {
            ++mResult.leftoversRemoved;
            return;
        }
    } else if (mReadHolders) {
        mark = readFileMark(dirFd, name);
    }
    ++mResult.files;
    mResult.bytes += static_cast<uint64_t>(st.st_size);
    if (mReadHolders && mark.has_value()) {
        Holding& held = mResult.byUid[mark->uid];
        held.bytes += st.st_size;
        held.files += 1;
    }
}

// The second reading: the directories to go into.
void Scan::visit(int dirFd, const struct dirent* entry) {
    if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN) return;
    const char* name = entry->d_name;
    struct stat st = {};
    if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) mResult.complete = false;
        return;
    }
    if (!S_ISDIR(st.st_mode)) return;
    const bool leftover = isLeftoverDirectory(dirFd, name, st);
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

// A removal names what it moves up by the directory's own inode number.
bool Scan::isLeftoverDirectory(int dirFd, const char* name, const struct stat& st) const {
    if (classifyHiddenName(name) != HiddenName::kRemoval || !changedBefore(st, mStartedAt)) {
        return false;
    }
    const char* number = name + sizeof(kRemovalPrefix) - 1;
    return std::strtoull(number, nullptr, 10) == static_cast<unsigned long long>(st.st_ino) &&
           hasRemovalMark(dirFd, name);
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
    countFiles(stream.get());
    rewinddir(stream.get());
    mLevels.push_back(std::move(stream));
    return true;
}

}  // namespace

DropboxScanResult scanDropbox(int topFd, const timespec& startedAt, const DropboxScanLimits& limits,
                              const std::atomic<bool>* stop, DropboxUsage* usage) {
    Scan scan(startedAt, limits, stop, usage);
    return scan.run(topFd);
}

DropboxScanResult countDropbox(DropboxUsage& usage, int topFd, const timespec& startedAt,
                               const DropboxScanLimits& limits, const std::atomic<bool>* stop) {
    usage.beginCount();
    DropboxScanResult result = scanDropbox(topFd, startedAt, limits, stop, &usage);
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) {
        usage.abandonCount();
        return result;
    }
    CountedFiles counted;
    counted.all = {static_cast<int64_t>(result.bytes), static_cast<int64_t>(result.files)};
    counted.byUid = result.byUid;
    usage.endCount(counted);
    return result;
}

}  // namespace vendor::tevo::hardware::zylvndhal::storage
