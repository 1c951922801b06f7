// What the dropbox holds, and the two limits on what it may hold: a quota
// (bytes of regular files under the root, all clients together) and a
// reserve (free space the file system keeps). A write that would cross
// either is refused before its bytes are written, with one warning naming
// the limit, the caller, the size asked and the room left.
//
// The bytes held are counted by the start-up scan and then kept by every
// write and removal of the service. Until the first count is in, only the
// reserve is checked. A count that goes below zero shows that files changed
// outside the service: it is marked for a new count, which the thread that
// made the first one takes (takeRecountRequest); meanwhile the count kept
// goes on.
//
// Both limits are off (0) unless the host sets them, before the service is
// published.
//
// The service keeps one account for the process and hands it to every call
// (WriteContext.h).
//
// Thread-safety: everything is atomic or under the object's own lock, which
// is never held during a file system call; safe on any number of threads.
// admit() and the noteStored() of the write it admitted are two steps: a
// write admitted meanwhile is not seen by the other's check, so the service
// serialises its writers (its lock) from admit to commit.
#ifndef ZYLVNDHAL_STORAGE_DROPBOXUSAGE_H
#define ZYLVNDHAL_STORAGE_DROPBOXUSAGE_H

#include <posix/ThreadAnnotations.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "Status.h"

namespace vendor::tevo::hardware::zylvndhal::storage {

struct DropboxLimits {
    /** Bytes of regular files under the root, all clients together; 0 for none. */
    uint64_t quotaBytes = 0;
    /** Free bytes the file system keeps; 0 for none. */
    uint64_t reserveBytes = 0;
};

/** What the dropbox holds and may hold, for the service's figures. */
struct DropboxFigures {
    uint64_t bytes = 0;
    uint64_t files = 0;
    /** Whether bytes and files come from a count (false before the first one ends). */
    bool counted = false;
    uint64_t quotaBytes = 0;
    uint64_t reserveBytes = 0;
    /** Free bytes of the root's file system for an unprivileged writer; 0 when unknown. */
    uint64_t freeBytes = 0;
};

/** Who asks for room: the caller's credentials, for the refusal's warning. */
struct Requester {
    pid_t pid = 0;
    uid_t uid = 0;
};

class DropboxUsage {
  public:
    DropboxUsage() = default;
    DropboxUsage(const DropboxUsage&) = delete;
    DropboxUsage& operator=(const DropboxUsage&) = delete;

    void setLimits(const DropboxLimits& limits);
    DropboxLimits limits() const;

    /**
     * Whether a file of bytes bytes may replace one of replacedBytes (0 for a
     * new file) in the directory open as dirFd; logs the refusal.
     * @return ok, or the refusal (Refusal::kQuota with EDQUOT, Refusal::kReserve with ENOSPC)
     */
    Status admit(int dirFd, uint64_t bytes, uint64_t replacedBytes, const Requester& requester);

    /** A file of bytes bytes took the place of one of replacedBytes, or of none. */
    void noteStored(uint64_t bytes, uint64_t replacedBytes, bool replaced);
    /** A regular file of bytes bytes was removed. */
    void noteRemoved(uint64_t bytes);

    /** Where a count starts: what was kept so far. */
    struct CountMark {
        int64_t bytes = 0;
        int64_t files = 0;
    };
    CountMark beginCount() const;
    /** The end of a count begun at mark: what the tree held, plus what was kept meanwhile. */
    void setCounted(const CountMark& mark, uint64_t bytes, uint64_t files);
    /**
     * Waits up to timeout for a new count to be asked for.
     * @return true when one was asked for (and is now taken)
     */
    bool takeRecountRequest(std::chrono::milliseconds timeout) EXCLUDES(mRecountLock);
    /** Ends every wait of takeRecountRequest at once. */
    void wakeRecount() EXCLUDES(mRecountLock);

    DropboxFigures figures() const;

  private:
    void applyDelta(int64_t bytes, int64_t files);
    void requestRecount() EXCLUDES(mRecountLock);

    std::atomic<uint64_t> mQuota{0};
    std::atomic<uint64_t> mReserve{0};
    // Kept since the start; a count replaces them by what it saw plus what
    // was kept while it ran.
    std::atomic<int64_t> mBytes{0};
    std::atomic<int64_t> mFiles{0};
    std::atomic<bool> mCounted{false};

    // Guards the two flags below; nothing else is done while it is held.
    std::mutex mRecountLock;
    std::condition_variable mRecountWake;
    bool mRecountAsked GUARDED_BY(mRecountLock) = false;
    bool mWoken GUARDED_BY(mRecountLock) = false;
};

}  // namespace vendor::tevo::hardware::zylvndhal::storage

#endif  // ZYLVNDHAL_STORAGE_DROPBOXUSAGE_H
