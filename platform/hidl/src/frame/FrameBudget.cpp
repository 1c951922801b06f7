/*
 * Keeps one atomic total of reserved bytes and, for large frames, counts per process and per uid
 * behind mHoldersLock. A BudgetCharge drives it: grow() reserves through tryReserve() or
 * tryReserveLarge(), and a refused large charge registers itself as a waiter, which in turn
 * decides whether holders beyond their share may go on. Giving back runs through shrinkTo() or
 * reset(), which must use the same path as the reservation so that the total and the holders'
 * counts stay in step.
 */
#include "FrameBudget.h"

#include <hidl/TransportLimits.h>

#include <utility>

#include "../server/TransportCounters.h"

namespace android::hardware::details {

namespace {

// Drops an entry that stands at zero, so that the maps hold no peers without bytes.
template <typename Key>
void forget(std::unordered_map<Key, size_t>* held, Key key) {
    auto found = held->find(key);
    if (found != held->end() && found->second == 0) held->erase(found);
}

}  // namespace

size_t FrameBudget::mappingCost(size_t length) {
    constexpr size_t kPage = 4096;
    constexpr size_t kEntryBytes = 8;
    // Rounds up: 4097 bytes take 2 pages, whose 16 bytes of entries take one table page, 12288
    // bytes in all. A length of 0 costs 0.
    const size_t pages = (length + kPage - 1) / kPage;
    // The last level of page tables; the levels above are a 512th of it.
    const size_t tables = (pages * kEntryBytes + kPage - 1) / kPage * kPage;
    return pages * kPage + tables;
}

size_t FrameBudget::ceiling(size_t frameBytes) const {
    const size_t limit = mLimit.load(std::memory_order_relaxed);
    // With a limit of 1600 bytes, large frames stop at 1500 while small ones may fill all 1600.
    return frameBytes <= kSmallFrameBytes ? limit : limit - limit / 16;
}

void FrameBudget::setShares(unsigned perProcessPercent, unsigned perUidPercent) {
    mProcessPercent.store(perProcessPercent, std::memory_order_relaxed);
    mUidPercent.store(perUidPercent, std::memory_order_relaxed);
}

size_t FrameBudget::processShare() const {
    return largeShare() * mProcessPercent.load(std::memory_order_relaxed) / 100;
}

size_t FrameBudget::uidShare() const {
    return largeShare() * mUidPercent.load(std::memory_order_relaxed) / 100;
}

size_t FrameBudget::heldByProcess(uint64_t process) const {
    std::lock_guard<std::mutex> guard(mHoldersLock);
    auto found = mByProcess.find(process);
    // Looks up with find(), since operator[] would leave an empty entry behind for each peer asked
    // about.
    return found == mByProcess.end() ? 0 : found->second;
}

size_t FrameBudget::heldByUid(uid_t uid) const {
    std::lock_guard<std::mutex> guard(mHoldersLock);
    auto found = mByUid.find(uid);
    return found == mByUid.end() ? 0 : found->second;
}

bool FrameBudget::tryReserve(size_t bytes, size_t frameBytes) {
    const size_t ceilingBytes = ceiling(frameBytes);
    size_t used = mUsed.load(std::memory_order_relaxed);
    do {
        // The total can stand above this ceiling, after force(), a lowered limit or small frames
        // in the reserved sixteenth; testing that first keeps the subtraction from wrapping. A
        // failed exchange reloads used, so the test runs again on the fresh total.
        if (used > ceilingBytes || bytes > ceilingBytes - used) return false;
    } while (!mUsed.compare_exchange_weak(used, used + bytes, std::memory_order_acq_rel));
    TransportCounters::get().budgetHeld(used + bytes);
    return true;
}

FrameBudget::Grant FrameBudget::tryReserveLarge(const BudgetHolder& holder, size_t bytes,
                                                bool waitingInShare) {
    std::lock_guard<std::mutex> guard(mHoldersLock);
    // Creates a zero entry for a new holder; the refusal path below removes it again. The second
    // insertion can't invalidate the first reference, as the maps are separate.
    size_t& ofProcess = mByProcess[holder.process];
    size_t& ofUid = mByUid[holder.uid];
    const bool overProcessShare = ofProcess + bytes > processShare();
    const bool overShare = overProcessShare || ofUid + bytes > uidShare();
    // The caller's own wait is taken out, or a frame would be held back by itself.
    const size_t othersInShare =
            mWaitingInShare.load(std::memory_order_acquire) - (waitingInShare ? 1 : 0);
    // Beyond its share a frame goes on only while nobody within theirs waits.
    const bool refused = (overShare && othersInShare > 0) || !tryReserve(bytes, SIZE_MAX);
    // Nothing was reserved on this path: tryReserve() is skipped when the share test refuses and
    // takes nothing when it fails.
    if (refused) {
        forget(&mByProcess, holder.process);
        forget(&mByUid, holder.uid);
        if (overProcessShare) return Grant::kOverShare;
        return overShare ? Grant::kOverUidShare : Grant::kNoRoom;
    }
    ofProcess += bytes;
    ofUid += bytes;
    return Grant::kGranted;
}

void FrameBudget::releaseLarge(const BudgetHolder& holder, size_t bytes) {
    {
        std::lock_guard<std::mutex> guard(mHoldersLock);
        auto process = mByProcess.find(holder.process);
        if (process != mByProcess.end() && (process->second -= bytes) == 0) {
            mByProcess.erase(process);
        }
        auto uid = mByUid.find(holder.uid);
        if (uid != mByUid.end() && (uid->second -= bytes) == 0) mByUid.erase(uid);
    }
    // The total needs no lock, so it is lowered after the mutex is let go.
    release(bytes);
}

void FrameBudget::startWaiting(bool inShare) {
    mWaiting.fetch_add(1, std::memory_order_acq_rel);
    if (inShare) mWaitingInShare.fetch_add(1, std::memory_order_acq_rel);
}

void FrameBudget::stopWaiting(bool inShare) {
    if (inShare) mWaitingInShare.fetch_sub(1, std::memory_order_acq_rel);
    mWaiting.fetch_sub(1, std::memory_order_acq_rel);
}

BudgetCharge& BudgetCharge::operator=(BudgetCharge&& other) noexcept {
    if (this != &other) {
        reset();
        mBudget = std::exchange(other.mBudget, nullptr);
        mHolder = other.mHolder;
        mLarge = other.mLarge;
        mBytes = std::exchange(other.mBytes, 0);
        // The wait moves along with its count on the budget, so neither startWaiting() nor
        // stopWaiting() is called here.
        mWaiting = std::exchange(other.mWaiting, Waiting::kNo);
    }
    return *this;
}

bool BudgetCharge::grow(size_t bytes, size_t frameBytes) {
    if (mBudget == nullptr) return false;
    if (bytes == 0) {
        waitAs(Waiting::kNo);
        return true;
    }
    // A refused small charge isn't counted as waiting until its owner calls setWaiting().
    if (!mLarge) {
        if (!mBudget->tryReserve(bytes, frameBytes)) return false;
        mBytes += bytes;
        return true;
    }
    switch (mBudget->tryReserveLarge(mHolder, bytes, mWaiting == Waiting::kInShare)) {
        case FrameBudget::Grant::kGranted:
            mBytes += bytes;
            waitAs(Waiting::kNo);
            return true;
        case FrameBudget::Grant::kNoRoom:
            waitAs(Waiting::kInShare);
            return false;
        case FrameBudget::Grant::kOverUidShare:
            waitAs(Waiting::kOverUidShare);
            return false;
        case FrameBudget::Grant::kOverShare:
            waitAs(Waiting::kOverShare);
            return false;
    }
    return false;
}

void BudgetCharge::force(size_t bytes) {
    if (mBudget == nullptr) return;
    mBudget->force(bytes);
    mBytes += bytes;
}

void BudgetCharge::setWaiting(bool waiting) {
    if (mBudget != nullptr) waitAs(waiting ? Waiting::kInShare : Waiting::kNo);
}

void BudgetCharge::waitAs(Waiting waiting) {
    if (waiting == mWaiting) return;
    // Leaves the old count before joining the new one, so a charge is counted as one waiter at
    // most. Callers have checked mBudget.
    if (mWaiting != Waiting::kNo) mBudget->stopWaiting(mWaiting == Waiting::kInShare);
    if (waiting != Waiting::kNo) mBudget->startWaiting(waiting == Waiting::kInShare);
    mWaiting = waiting;
}

void BudgetCharge::shrinkTo(size_t bytes) {
    // A larger target is ignored, which also keeps the differences below from wrapping.
    if (mBudget == nullptr || bytes >= mBytes) return;
    if (mLarge) {
        mBudget->releaseLarge(mHolder, mBytes - bytes);
    } else {
        mBudget->release(mBytes - bytes);
    }
    mBytes = bytes;
}

// The budget pointer stays, so the charge can grow again afterwards.
void BudgetCharge::reset() {
    if (mBudget == nullptr) return;
    waitAs(Waiting::kNo);
    shrinkTo(0);
}

}  // namespace android::hardware::details
