/*
 * Counts reserved descriptors in total, per process and per uid, and grants a request only up to
 * the smallest room among the three. A grant may be smaller than the request, so the caller must
 * note what it got and later release that amount for the same holder.
 */
#include "DescriptorShares.h"

#include <hidl/TransportLimits.h>

#include <algorithm>

#include "FrameBudget.h"

namespace android::hardware::details {

namespace {

size_t heldIn(const std::unordered_map<uint64_t, size_t>& held, uint64_t key) {
    const auto found = held.find(key);
    return found == held.end() ? 0 : found->second;
}

template <typename Key>
void take(std::unordered_map<Key, size_t>* held, Key key, size_t count) {
    auto found = held->find(key);
    if (found == held->end()) return;
    found->second -= std::min(found->second, count);
    // Entries at zero are removed, so the maps hold only processes and uids with something
    // reserved.
    if (found->second == 0) held->erase(found);
}

}  // namespace

size_t DescriptorShares::limitFor(uint64_t openFileLimit, size_t maxConnections) {
    const uint64_t connections = uint64_t{maxConnections} * kFdsPerConnection;
    // Clamped to 0, since the unsigned difference would wrap. A limit of 5000 with 1000 for
    // connections leaves 4000, of which frames get 2000, or the floor if that is higher.
    const uint64_t left = openFileLimit > connections ? openFileLimit - connections : 0;
    return static_cast<size_t>(std::max<uint64_t>(left / 2, 4 * kMaxFrameFds));
}

void DescriptorShares::setLimit(size_t limit) {
    std::lock_guard<std::mutex> guard(mLock);
    mLimit = limit;
}

void DescriptorShares::setShares(unsigned perProcessPercent, unsigned perUidPercent) {
    std::lock_guard<std::mutex> guard(mLock);
    mProcessPercent = perProcessPercent;
    mUidPercent = perUidPercent;
}

size_t DescriptorShares::limit() const {
    std::lock_guard<std::mutex> guard(mLock);
    return mLimit;
}

size_t DescriptorShares::held() const {
    std::lock_guard<std::mutex> guard(mLock);
    return mHeld;
}

size_t DescriptorShares::shareOf(unsigned percent) const {
    // One whole frame's fds always fit a share, as one largest frame fits the budget.
    return std::max<size_t>(mLimit * percent / 100, kMaxFrameFds);
}

size_t DescriptorShares::processShare() const {
    std::lock_guard<std::mutex> guard(mLock);
    return shareOf(mProcessPercent);
}

size_t DescriptorShares::uidShare() const {
    std::lock_guard<std::mutex> guard(mLock);
    return shareOf(mUidPercent);
}

size_t DescriptorShares::heldByProcess(uint64_t process) const {
    std::lock_guard<std::mutex> guard(mLock);
    return heldIn(mByProcess, process);
}

size_t DescriptorShares::heldByUid(uid_t uid) const {
    std::lock_guard<std::mutex> guard(mLock);
    const auto found = mByUid.find(uid);
    return found == mByUid.end() ? 0 : found->second;
}

size_t DescriptorShares::reserveUpTo(const BudgetHolder& holder, size_t wanted) {
    std::lock_guard<std::mutex> guard(mLock);
    const size_t ofProcess = heldIn(mByProcess, holder.process);
    const auto uid = mByUid.find(holder.uid);
    const size_t ofUid = uid == mByUid.end() ? 0 : uid->second;
    // Lowering the limit or a share can leave more held than is now allowed; the room is then 0
    // until enough is released.
    const auto roomIn = [](size_t share, size_t held) { return share > held ? share - held : 0; };
    // With 10 wanted and room for 30 in all, 4 for the process and 7 for the uid, 4 are granted.
    const size_t granted =
            std::min({wanted, roomIn(mLimit, mHeld), roomIn(shareOf(mProcessPercent), ofProcess),
                      roomIn(shareOf(mUidPercent), ofUid)});
    // Leaving here keeps operator[] below from creating entries of zero.
    if (granted == 0) return 0;
    mHeld += granted;
    mByProcess[holder.process] += granted;
    mByUid[holder.uid] += granted;
    return granted;
}

void DescriptorShares::release(const BudgetHolder& holder, size_t count) {
    if (count == 0) return;
    std::lock_guard<std::mutex> guard(mLock);
    mHeld -= std::min(mHeld, count);
    take(&mByProcess, holder.process, count);
    take(&mByUid, holder.uid, count);
}

}  // namespace android::hardware::details
