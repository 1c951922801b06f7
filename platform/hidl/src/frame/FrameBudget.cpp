#include "FrameBudget.h"

#include <hidl/TransportLimits.h>

#include <utility>

#include "../server/TransportCounters.h"

namespace android::hardware::details {

size_t FrameBudget::ceiling(size_t frameBytes) const {
    const size_t limit = mLimit.load(std::memory_order_relaxed);
    return frameBytes <= kSmallFrameBytes ? limit : limit - limit / 16;
}

bool FrameBudget::tryReserve(size_t bytes, size_t frameBytes) {
    const size_t ceilingBytes = ceiling(frameBytes);
    size_t used = mUsed.load(std::memory_order_relaxed);
    do {
        if (used > ceilingBytes || bytes > ceilingBytes - used) return false;
    } while (!mUsed.compare_exchange_weak(used, used + bytes, std::memory_order_acq_rel));
    TransportCounters::get().budgetHeld(used + bytes);
    return true;
}

BudgetCharge& BudgetCharge::operator=(BudgetCharge&& other) noexcept {
    if (this != &other) {
        reset();
        mBudget = std::exchange(other.mBudget, nullptr);
        mBytes = std::exchange(other.mBytes, 0);
    }
    return *this;
}

bool BudgetCharge::grow(size_t bytes, size_t frameBytes) {
    if (mBudget == nullptr) return false;
    if (bytes == 0) return true;
    if (!mBudget->tryReserve(bytes, frameBytes)) return false;
    mBytes += bytes;
    return true;
}

void BudgetCharge::shrinkTo(size_t bytes) {
    if (mBudget == nullptr || bytes >= mBytes) return;
    mBudget->release(mBytes - bytes);
    mBytes = bytes;
}

}  // namespace android::hardware::details
