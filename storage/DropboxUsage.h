// What the dropbox holds, and the limits on what it may hold: a quota
// (bytes of regular files under the root, all clients together), a share
// of the quota per uid (counted from the files each uid's calls stored), and
// a reserve (free space the file system keeps). A write that would cross
// any is refused before its bytes are written, with one warning naming the
// limit, the caller, the size asked and the room left (at most a few a
// second per limit, posix/LogRateLimit.h, the first of each as it stands).
//
// The bytes held are counted by a scan of the tree (DropboxScan.h) and kept
// by every write and removal of the service. The scan counts one directory
// at a time while changes wait (DirectoryPass), so each change is either
// seen by the scan or added to what it saw, never both: a count made while
// the service writes is exact. Until the first count is in, only the
// reserve is checked; when no count could be made (the root was missing), a
// write asks for one and waits up to kCountWait for it, so that a root that
// appears later is under the quota from its first write. When the count and the file system are
// seen to disagree (a count below zero, a stored file of another size than the service stored, the
// root replaced) a new count is asked for, which the thread that made the first one takes
// (takeRecountRequest); meanwhile the count kept goes on.
//
// The limits are off (0) unless the host sets them, before the service is
// published. The service keeps one account for the process and hands it to
// every call (WriteContext.h).
//
// Thread-safety: safe on any number of threads. Changes hold mPassLock
// shared around their file system call, a directory's pass holds it alone;
// every other lock is held for a few instructions only. admit() and the
// Change of the write it admitted are two steps: a write admitted meanwhile
// is not seen by the other's check, so the service serialises its writers
// (its lock) from admit to commit.
#ifndef ZYLVNDHAL_STORAGE_DROPBOXUSAGE_H
#define ZYLVNDHAL_STORAGE_DROPBOXUSAGE_H

#include <posix/LogRateLimit.h>
#include <posix/ThreadAnnotations.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <utility>

#include "Status.h"

namespace vendor::tevo::hardware::zylvndhal::storage {

struct DropboxLimits {
    /** Bytes of regular files under the root, all clients together; 0 for none. */
    uint64_t quotaBytes = 0;
    /** Free bytes the file system keeps; 0 for none. */
    uint64_t reserveBytes = 0;
    /** The part of the quota one uid may hold, in percent; 0 for no share. */
    uint32_t sharePerUidPercent = 0;
};

/** Where the count of what the dropbox holds stands. */
enum class CountState {
    /** The first count runs. */
    kCounting,
    /** A count is in; writes and removals keep it. */
    kCounted,
    /** The last count could not be made (the root is missing, say); it is tried again. */
    kNotCounted,
};

/** Bytes and regular files. */
struct Holding {
    int64_t bytes = 0;
    int64_t files = 0;
};

/** What the dropbox holds and may hold, for the service's figures. */
struct DropboxFigures {
    uint64_t bytes = 0;
    uint64_t files = 0;
    CountState state = CountState::kCounting;
    /** Why the count could not be made, with kNotCounted. */
    std::string notCountedReason;
    uint64_t quotaBytes = 0;
    uint64_t reserveBytes = 0;
    uint32_t sharePerUidPercent = 0;
    /** Free bytes of the root's file system for an unprivileged writer; 0 when unknown. */
    uint64_t freeBytes = 0;
};

/** Who asks for room: the caller's credentials. */
struct Requester {
    pid_t pid = 0;
    uid_t uid = 0;
};

/** What a file being replaced holds: its size and the uid that stored it, if known. */
struct ReplacedFile {
    uint64_t bytes = 0;
    std::optional<uid_t> holder;
};

/** A directory's identity while it exists. */
using DirectoryKey = std::pair<dev_t, ino_t>;

/** What a scan counted: the regular files, all and per holding uid. */
struct CountedFiles {
    Holding all;
    std::map<uid_t, Holding> byUid;
};

class DropboxUsage {
  public:
    /** How long a write waits for a count asked for because none could be made. */
    static constexpr std::chrono::milliseconds kCountWait{2000};

    DropboxUsage() = default;
    DropboxUsage(const DropboxUsage&) = delete;
    DropboxUsage& operator=(const DropboxUsage&) = delete;

    void setLimits(const DropboxLimits& limits);
    DropboxLimits limits() const;
    /** Whether files' holders are read and kept: only a share needs them. */
    bool keepsHolders() const;

    /**
     * Whether a file of bytes bytes may take the place of replaced (nothing
     * for a new file) in the directory open as dirFd; logs a refusal.
     * @param text receives a refusal as its client is told it, e.g.
     *        "refused by the dropbox quota: 5.4 MiB of 8 MiB used"
     * @return ok, or the refusal (Refusal::kQuota or kShare with EDQUOT,
     *         Refusal::kReserve with ENOSPC)
     */
    Status admit(int dirFd, uint64_t bytes, const ReplacedFile& replaced,
                 const Requester& requester, std::string* text);

    /**
     * One change of the tree by the service: made before the file system
     * call, told what it did after. While it lives, no directory's count
     * begins or ends.
     */
    class Change {
      public:
        /** A change of an entry in the directory open as dirFd. */
        Change(DropboxUsage& usage, int dirFd);
        Change(const Change&) = delete;
        Change& operator=(const Change&) = delete;

        /** A file of bytes bytes, stored by holder, took the place of replaced (or of none). */
        void stored(uint64_t bytes, uid_t holder, const std::optional<ReplacedFile>& replaced);
        /** A regular file was removed. */
        void removed(const ReplacedFile& file);

      private:
        void apply(const Holding& delta, std::optional<uid_t> uid);

        DropboxUsage& mUsage;
        std::shared_lock<std::shared_mutex> mPass;
        bool mSeenByCount = false;
    };

    /** The scan begins a count. */
    void beginCount();
    /**
     * The scan counts one directory's own files while this lives; changes
     * wait. firstTime() is false for a directory counted already (one moved
     * while the scan ran), whose files then are not counted again.
     */
    class DirectoryPass {
      public:
        DirectoryPass(DropboxUsage& usage, const DirectoryKey& directory);
        DirectoryPass(const DirectoryPass&) = delete;
        DirectoryPass& operator=(const DirectoryPass&) = delete;
        bool firstTime() const { return mFirstTime; }

      private:
        std::unique_lock<std::shared_mutex> mPass;
        bool mFirstTime = false;
    };
    /** The count's end: what the scan saw and every change made since each directory's pass. */
    void endCount(const CountedFiles& counted);
    /** A count that could not be made; the one kept, if any, goes on. */
    void countFailed(const std::string& reason);
    /** A count given up (the service stops); nothing changes. */
    void abandonCount();

    /** A directory the service made: it is empty, so counted as it is. */
    void noteDirectoryMade(const DirectoryKey& directory);

    /**
     * The count and the file system were seen to disagree (why, logged once
     * a count is in), or a count that could not be made may be made now
     * (why null): count again.
     */
    void requestRecount(const char* why) EXCLUDES(mRecountLock);
    /**
     * Waits up to timeout for a new count to be asked for.
     * @return true when one was asked for (and is now taken)
     */
    bool takeRecountRequest(std::chrono::milliseconds timeout) EXCLUDES(mRecountLock);
    /** Ends every wait of takeRecountRequest at once. */
    void wakeRecount() EXCLUDES(mRecountLock);

    /** Writes the count of refusal warnings dropped in an interval that has ended. */
    void flushLogLimits();

    DropboxFigures figures() const;
    CountState countState() const { return mState.load(std::memory_order_acquire); }
    /** What uid holds by the count kept. */
    Holding heldBy(uid_t uid) const;

  private:
    Status admitToQuota(uint64_t quota, uint64_t bytes, const ReplacedFile& replaced,
                        const Requester& requester, std::string* text) const;
    Status admitToShare(uint64_t quota, uint64_t bytes, const ReplacedFile& replaced,
                        const Requester& requester, std::string* text) const;
    void applyDelta(const Holding& delta, std::optional<uid_t> uid, bool seenByCount);
    void noteCountEnded() EXCLUDES(mRecountLock);
    void awaitCount() EXCLUDES(mRecountLock);

    static void logDropped(const char* line);

    // The refusal warnings, bounded per limit and per peer.
    mutable ::zylvndhal::posix::LogRateLimit mQuotaLines{"dropbox: quota refusals", logDropped};
    mutable ::zylvndhal::posix::LogRateLimit mShareLines{"dropbox: share refusals", logDropped};
    mutable ::zylvndhal::posix::LogRateLimit mReserveLines{"dropbox: reserve refusals", logDropped};

    std::atomic<uint64_t> mQuota{0};
    std::atomic<uint64_t> mReserve{0};
    std::atomic<uint32_t> mSharePercent{0};
    std::atomic<CountState> mState{CountState::kCounting};

    // A change holds it shared across its file system call, a directory's
    // pass alone; so a change is wholly before or after each pass.
    mutable std::shared_mutex mPassLock;
    // Written while mPassLock is held alone, read while it is held shared.
    bool mCounting = false;
    std::set<DirectoryKey> mPassed;

    // Guards the account; held for a few instructions, never over a system call.
    mutable std::mutex mAccountLock;
    Holding mKept GUARDED_BY(mAccountLock);
    std::map<uid_t, Holding> mKeptByUid GUARDED_BY(mAccountLock);
    // The changes made in directories the running count had passed.
    CountedFiles mSincePass GUARDED_BY(mAccountLock);
    std::string mNotCountedReason GUARDED_BY(mAccountLock);

    // Guards the two flags below; nothing else is done while it is held.
    std::mutex mRecountLock;
    std::condition_variable mRecountWake;
    bool mRecountAsked GUARDED_BY(mRecountLock) = false;
    bool mWoken GUARDED_BY(mRecountLock) = false;
    // Counts made or failed, for a write that waits for the next.
    uint64_t mCountsEnded GUARDED_BY(mRecountLock) = 0;
    std::condition_variable mCountEnded;
};

/** A byte count as a person reads it: "512 B", "12 KiB", "5.4 MiB". */
std::string humanBytes(uint64_t bytes);

}  // namespace vendor::tevo::hardware::zylvndhal::storage

#endif  // ZYLVNDHAL_STORAGE_DROPBOXUSAGE_H
