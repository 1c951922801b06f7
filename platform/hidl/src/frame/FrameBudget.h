// The memory that frames in arrival may hold, shared by every connection of
// a serving process. A connection reserves what a frame announces before it
// commits memory for it and gives it back once the frame is served or the
// connection is gone.
//
// Thread-safe and lock-free.
#ifndef HIDL_FRAME_FRAMEBUDGET_H
#define HIDL_FRAME_FRAMEBUDGET_H

#include <atomic>
#include <cstddef>

namespace android::hardware::details {

class FrameBudget {
  public:
    explicit FrameBudget(size_t limit) : mLimit(limit) {}

    void setLimit(size_t limit) { mLimit.store(limit, std::memory_order_relaxed); }
    size_t limit() const { return mLimit.load(std::memory_order_relaxed); }
    size_t used() const { return mUsed.load(std::memory_order_relaxed); }

    /**
     * Reserves bytes for a frame of frameBytes bytes: a large frame may not
     * take the share kept for small ones.
     * @return false, reserving nothing, when the budget cannot hold them
     */
    bool tryReserve(size_t bytes, size_t frameBytes);
    void release(size_t bytes) { mUsed.fetch_sub(bytes, std::memory_order_acq_rel); }

    /** Whether a frame of frameBytes bytes could ever be reserved. */
    bool couldEverHold(size_t frameBytes) const { return frameBytes <= ceiling(frameBytes); }

  private:
    size_t ceiling(size_t frameBytes) const;

    std::atomic<size_t> mLimit;
    std::atomic<size_t> mUsed{0};
};

/** A reservation on a budget, given back when it goes. Not thread-safe. */
class BudgetCharge {
  public:
    BudgetCharge() = default;
    explicit BudgetCharge(FrameBudget* budget) : mBudget(budget) {}
    ~BudgetCharge() { reset(); }
    BudgetCharge(BudgetCharge&& other) noexcept { *this = std::move(other); }
    BudgetCharge& operator=(BudgetCharge&& other) noexcept;
    BudgetCharge(const BudgetCharge&) = delete;
    BudgetCharge& operator=(const BudgetCharge&) = delete;

    /** Adds bytes to the reservation; false when the budget cannot hold them (or none is set). */
    bool grow(size_t bytes, size_t frameBytes);
    /** Gives back all but bytes (no more than it holds). */
    void shrinkTo(size_t bytes);
    void reset() { shrinkTo(0); }
    size_t bytes() const { return mBytes; }
    bool hasBudget() const { return mBudget != nullptr; }

  private:
    FrameBudget* mBudget = nullptr;
    size_t mBytes = 0;
};

}  // namespace android::hardware::details

#endif  // HIDL_FRAME_FRAMEBUDGET_H
