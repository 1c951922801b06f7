// The memory that frames in arrival may hold, shared by every connection of
// a serving process. A frame is charged for what it has received plus one
// read window, and the charge grows as its bytes arrive: a header alone
// holds next to nothing. Frames larger than kSmallFrameBytes share all but
// a sixteenth of the budget, which stays for small frames; of that large
// share one process may hold a quarter and one uid half (by default),
// unless nobody else waits for room: then a frame larger than its peer's
// share still goes through. A memfd mapped for a long byte vector is
// charged in the same shares, per mapping, page tables included
// (mappingCost()), and so are the fds frames hold (DescriptorShares).
//
// Thread-safe: small frames take their room without a lock; large ones
// take a mutex once per read window.
#ifndef HIDL_FRAME_FRAMEBUDGET_H
#define HIDL_FRAME_FRAMEBUDGET_H

#include <posix/ThreadAnnotations.h>
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "DescriptorShares.h"

namespace android::hardware::details {

/** Whom a large frame's bytes are counted to. */
struct BudgetHolder {
    uint64_t process = 0;
    uid_t uid = 0;
};

class FrameBudget {
  public:
    enum class Grant {
        kGranted,
        /** The budget is full: wait for room, within the holder's shares. */
        kNoRoom,
        /**
         * The holder's uid would pass its share (its process would not) and
         * others wait within theirs, or the budget is full: wait, after them.
         */
        kOverUidShare,
        /** The same, with the holder's process past its own share. */
        kOverShare,
    };

    explicit FrameBudget(size_t limit) : mLimit(limit) {}

    void setLimit(size_t limit) { mLimit.store(limit, std::memory_order_relaxed); }
    /** What one process and one uid may hold of the large share, in percent of it. */
    void setShares(unsigned perProcessPercent, unsigned perUidPercent);
    size_t limit() const { return mLimit.load(std::memory_order_relaxed); }
    size_t used() const { return mUsed.load(std::memory_order_relaxed); }
    /** The share of frames larger than kSmallFrameBytes. */
    size_t largeShare() const { return ceiling(SIZE_MAX); }
    size_t processShare() const;
    size_t uidShare() const;
    /** Large-frame bytes held by one process or uid. */
    size_t heldByProcess(uint64_t process) const;
    size_t heldByUid(uid_t uid) const;

    /**
     * Reserves bytes for a frame of frameBytes bytes, uncounted to any
     * holder: a large frame may not take the share kept for small ones.
     * @return false, reserving nothing, when the budget cannot hold them
     */
    bool tryReserve(size_t bytes, size_t frameBytes);
    void release(size_t bytes) { mUsed.fetch_sub(bytes, std::memory_order_acq_rel); }
    /**
     * Reserves bytes of a large frame for holder.
     * @param waitingInShare the frame itself is counted among the waiters within their share
     */
    Grant tryReserveLarge(const BudgetHolder& holder, size_t bytes, bool waitingInShare);
    void releaseLarge(const BudgetHolder& holder, size_t bytes);
    /** Reserves bytes beyond the limit: memory that is taken already and must be counted. */
    void force(size_t bytes) { mUsed.fetch_add(bytes, std::memory_order_acq_rel); }

    /** Counts a frame that waits for room (inShare: within its holder's share). */
    void startWaiting(bool inShare);
    void stopWaiting(bool inShare);
    /** Frames wait for room. */
    bool contended() const { return mWaiting.load(std::memory_order_acquire) > 0; }

    /**
     * What keeping a shared mapping of length bytes costs the service: its
     * pages, counted in its RSS once per mapping, and the page tables that
     * map them.
     */
    static size_t mappingCost(size_t length);

    /** The descriptors frames in arrival may hold, in the same shares. */
    DescriptorShares& descriptors() { return mDescriptors; }
    const DescriptorShares& descriptors() const { return mDescriptors; }

    /** Whether a frame of frameBytes bytes could ever be reserved. */
    bool couldEverHold(size_t frameBytes) const { return frameBytes <= ceiling(frameBytes); }

  private:
    size_t ceiling(size_t frameBytes) const;

    std::atomic<size_t> mLimit;
    std::atomic<size_t> mUsed{0};
    std::atomic<unsigned> mProcessPercent{25};
    std::atomic<unsigned> mUidPercent{50};
    std::atomic<size_t> mWaiting{0};
    std::atomic<size_t> mWaitingInShare{0};
    mutable std::mutex mHoldersLock;
    std::unordered_map<uint64_t, size_t> mByProcess GUARDED_BY(mHoldersLock);
    std::unordered_map<uid_t, size_t> mByUid GUARDED_BY(mHoldersLock);
    DescriptorShares mDescriptors;
};

/**
 * A reservation on a budget, given back when it goes, and the wait for one.
 * Not thread-safe.
 */
class BudgetCharge {
  public:
    BudgetCharge() = default;
    /** A charge of small frames. */
    explicit BudgetCharge(FrameBudget* budget) : mBudget(budget) {}
    /** A charge of large frames, counted to holder. */
    BudgetCharge(FrameBudget* budget, const BudgetHolder& holder)
        : mBudget(budget), mHolder(holder), mLarge(true) {}
    ~BudgetCharge() { reset(); }
    BudgetCharge(BudgetCharge&& other) noexcept { *this = std::move(other); }
    BudgetCharge& operator=(BudgetCharge&& other) noexcept;
    BudgetCharge(const BudgetCharge&) = delete;
    BudgetCharge& operator=(const BudgetCharge&) = delete;

    /**
     * Adds bytes to the reservation; false when the budget cannot hold them
     * (or none is set). A large charge that is refused waits for room until
     * it grows or goes.
     */
    bool grow(size_t bytes, size_t frameBytes);
    /** Adds bytes beyond the budget's limit: memory taken already, that must be counted. */
    void force(size_t bytes);
    /** Marks a small charge as waiting for room, or as done waiting. */
    void setWaiting(bool waiting);
    bool waiting() const { return mWaiting != Waiting::kNo; }
    /** Waits within its shares: frames beyond theirs wait after it. */
    bool waitingInShare() const { return mWaiting == Waiting::kInShare; }
    /** Waits for room that other processes hold: the peer is not the slow one. */
    bool waitingOnOthers() const {
        return mWaiting == Waiting::kInShare || mWaiting == Waiting::kOverUidShare;
    }
    /** Gives back all but bytes (no more than it holds). */
    void shrinkTo(size_t bytes);
    /** Gives everything back and stops waiting. */
    void reset();
    size_t bytes() const { return mBytes; }
    bool hasBudget() const { return mBudget != nullptr; }

  private:
    enum class Waiting { kNo, kInShare, kOverUidShare, kOverShare };
    void waitAs(Waiting waiting);

    FrameBudget* mBudget = nullptr;
    BudgetHolder mHolder;
    bool mLarge = false;
    size_t mBytes = 0;
    Waiting mWaiting = Waiting::kNo;
};

}  // namespace android::hardware::details

#endif  // HIDL_FRAME_FRAMEBUDGET_H
