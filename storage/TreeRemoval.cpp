#include "TreeRemoval.h"

#include <android-base/unique_fd.h>
#include <dirent.h>
#include <fcntl.h>
#include <posix/ThreadAnnotations.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/ServiceTexts.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "DropboxUsage.h"
#include "EntryMark.h"
#include "HiddenNames.h"

namespace vendor::tevo::hardware::zylvndhal::storage {

namespace texts = V1_0::texts;

namespace {

// O_NOFOLLOW: an entry swapped for a link since readdir is unlinked instead.
constexpr int kOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool isDirectoryEntry(int dirFd, const struct dirent* entry) {
    if (entry->d_type != DT_UNKNOWN) return entry->d_type == DT_DIR;
    struct stat st = {};
    return fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

// What a regular file being removed holds, as its mark tells.
ReplacedFile heldIn(DropboxUsage& account, int dirFd, const char* name, const struct stat& st) {
    ReplacedFile held{static_cast<uint64_t>(st.st_size), std::nullopt};
    if (account.limits().quotaBytes == 0) return held;
    const std::optional<FileMark> mark = readFileMark(dirFd, name);
    if (mark.has_value() && mark->size != held.bytes) {
        account.requestRecount(texts::kStoredFileChangedOutside);
    } else if (mark.has_value() && account.keepsHolders()) {
        held.holder = mark->uid;
    }
    return held;
}

// Unlinks what is no directory; a regular file's bytes leave the account, if any.
int unlinkEntry(int dirFd, const char* name, DropboxUsage* account) {
    struct stat st = {};
    const bool regular = fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
    if (!regular || account == nullptr) return unlinkat(dirFd, name, 0);
    const ReplacedFile removed = heldIn(*account, dirFd, name, st);
    DropboxUsage::Change change(*account, dirFd);
    if (unlinkat(dirFd, name, 0) != 0) return -1;
    change.removed(removed);
    return 0;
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
    // One level would move the top's own directories into the top, forever.
    TreeWalk(int topFd, DropboxUsage* account, size_t maxLevels)
        : mTopFd(topFd), mAccount(account), mMaxLevels(std::max<size_t>(2, maxLevels)) {
        mLevels.reserve(mMaxLevels);
    }

    /** @return whether a directory was moved up, which takes another pass */
    bool pass();

    /** Ok, or what cut the walk short. */
    const Status& cutShort() const { return mCutShort; }

  private:
    int currentFd() const { return dirfd(mLevels.back().stream.get()); }
    bool descend(int fd, std::string name);
    void ascend();
    void moveUp(const struct dirent* entry);
    void noteFailure() {
        if (isOwnResourceError(errno) && mCutShort.isOk()) {
            mCutShort = Status::fromErrno(Status::Doing::kRemoving);
        }
    }

    const int mTopFd;
    DropboxUsage* const mAccount;
    const size_t mMaxLevels;
    std::vector<Level> mLevels;
    bool mMoved = false;
    Status mCutShort;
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
            if (mLevels.size() == mMaxLevels) {
                moveUp(entry);
                continue;
            }
            if (descend(openat(fd, name, kOpenFlags), name)) continue;
        }
        if (unlinkEntry(fd, name, mAccount) != 0) noteFailure();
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
    const std::string hidden = kRemovalPrefix + std::to_string(entry->d_ino);
    // Marked before it moves: a removal killed later leaves a directory the
    // next start knows for the service's own.
    markRemovalDirectory(currentFd(), entry->d_name);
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

// Names of the directories right inside the emptied one, from the listing
// thread to the workers; bounded, so memory does not grow with the tree.
class SubtreeQueue {
  public:
    /** Waits while the queue is full. */
    void push(std::string name) {
        std::unique_lock<std::mutex> lock(mLock);
        ::zylvndhal::posix::LockHeld held(mLock);
        mChanged.wait(lock, [this] {
            ::zylvndhal::posix::LockHeld waking(mLock);
            return mNames.size() < kPendingSubtrees;
        });
        mNames.push_back(std::move(name));
        mChanged.notify_all();
    }

    /** Waits for a name. @return false once closed and drained */
    bool pop(std::string* name) {
        std::unique_lock<std::mutex> lock(mLock);
        ::zylvndhal::posix::LockHeld held(mLock);
        mChanged.wait(lock, [this] {
            ::zylvndhal::posix::LockHeld waking(mLock);
            return !mNames.empty() || mClosed;
        });
        if (mNames.empty()) return false;
        *name = std::move(mNames.front());
        mNames.pop_front();
        mChanged.notify_all();
        return true;
    }

    void close() {
        std::lock_guard<std::mutex> lock(mLock);
        mClosed = true;
        mChanged.notify_all();
    }

  private:
    static constexpr size_t kPendingSubtrees = 64;

    std::mutex mLock;
    std::condition_variable mChanged;
    std::deque<std::string> mNames GUARDED_BY(mLock);
    bool mClosed GUARDED_BY(mLock) = false;
};

// What cut a parallel removal short, as the first thread to meet it saw it.
class CutShort {
  public:
    void note(int error) {
        int none = 0;
        mError.compare_exchange_strong(none, error, std::memory_order_relaxed);
    }
    void noteErrnoIfOwn() {
        if (isOwnResourceError(errno)) note(errno);
    }
    Status status() const {
        const int error = mError.load(std::memory_order_relaxed);
        return error == 0 ? Status::ok() : Status::failure(Status::Doing::kRemoving, error);
    }

  private:
    std::atomic<int> mError{0};
};

// Empties and removes the directory name inside topFd's directory.
void removeSubtree(int topFd, const std::string& name, DropboxUsage* account, CutShort* cutShort) {
    android::base::unique_fd subtree(openat(topFd, name.c_str(), kOpenFlags));
    if (subtree.get() < 0) {
        cutShort->noteErrnoIfOwn();
        return;
    }
    const Status emptied = emptyDirectoryTree(subtree.get(), account, kWorkerOpenLevels);
    if (!emptied.isOk()) cutShort->note(emptied.error());
    subtree.reset();
    if (unlinkat(topFd, name.c_str(), AT_REMOVEDIR) != 0) cutShort->noteErrnoIfOwn();
}

// A worker: takes directories until the queue is closed and drained.
void removeSubtrees(int topFd, SubtreeQueue* queue, DropboxUsage* account, CutShort* cutShort) {
    std::string name;
    while (queue->pop(&name)) {
        // A worker that stopped would leave the listing thread waiting.
        try {
            removeSubtree(topFd, name, account, cutShort);
        } catch (const std::bad_alloc&) {
            cutShort->note(ENOMEM);
        }
    }
}

// One parallel removal: the listing on the calling thread, and the workers,
// started when the listing meets the first directory.
class ParallelRemoval {
  public:
    ParallelRemoval(int topFd, DropboxUsage* account) : mTopFd(topFd), mAccount(account) {
        mWorkers.reserve(kRemovalThreads);
    }
    ~ParallelRemoval() { finish(); }
    ParallelRemoval(const ParallelRemoval&) = delete;
    ParallelRemoval& operator=(const ParallelRemoval&) = delete;

    /**
     * Lists the top once: unlinks what is no directory, hands the directories
     * to the workers (without workers, leaves them).
     */
    void shareOut();

    /** Lets the workers go and waits for them. @return ok, or what cut it short */
    Status finish();

    void noteCutShort(int error) { mCutShort.note(error); }

  private:
    bool haveWorkers();

    const int mTopFd;
    DropboxUsage* const mAccount;
    SubtreeQueue mQueue;
    CutShort mCutShort;
    std::vector<std::thread> mWorkers;
    bool mTriedWorkers = false;
};

void ParallelRemoval::shareOut() {
    android::base::unique_fd listing(openat(mTopFd, ".", kOpenFlags));
    DirStream top(listing.get() >= 0 ? fdopendir(listing.get()) : nullptr);
    if (top == nullptr) {
        mCutShort.noteErrnoIfOwn();
        return;
    }
    [[maybe_unused]] const int adopted = listing.release();  // the stream closes it
    const int fd = dirfd(top.get());
    while (const struct dirent* entry = readdir(top.get())) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        if (isDirectoryEntry(fd, entry)) {
            if (haveWorkers()) mQueue.push(name);
        } else if (unlinkEntry(fd, name, mAccount) != 0) {
            mCutShort.noteErrnoIfOwn();
        }
    }
}

bool ParallelRemoval::haveWorkers() {
    if (!mTriedWorkers) {
        mTriedWorkers = true;
        try {
            for (size_t i = 0; i < kRemovalThreads; ++i) {
                mWorkers.emplace_back(removeSubtrees, mTopFd, &mQueue, mAccount, &mCutShort);
            }
        } catch (const std::system_error&) {
            // As many workers as could start.
        }
    }
    return !mWorkers.empty();
}

Status ParallelRemoval::finish() {
    mQueue.close();
    for (std::thread& worker : mWorkers) {
        if (worker.joinable()) worker.join();
    }
    return mCutShort.status();
}

}  // namespace

Status emptyDirectoryTree(int dirFd, DropboxUsage* account, size_t maxOpenLevels) {
    TreeWalk walk(dirFd, account, maxOpenLevels);
    while (walk.pass() && walk.cutShort().isOk()) {
    }
    return walk.cutShort();
}

Status emptyDirectoryTreeInParallel(int dirFd, DropboxUsage* account) {
    ParallelRemoval removal(dirFd, account);
    try {
        removal.shareOut();
    } catch (const std::bad_alloc&) {
        removal.noteCutShort(ENOMEM);
    }
    if (Status finished = removal.finish(); !finished.isOk()) return finished;
    // What the workers left, or had no worker to take, goes the single way.
    return emptyDirectoryTree(dirFd, account);
}

}  // namespace vendor::tevo::hardware::zylvndhal::storage
