#include "ConnectionRate.h"

#include <algorithm>

namespace android::hardware::details {

void ConnectionRate::setRate(uint64_t perSecond, uint64_t burst) {
    constexpr uint64_t kNsPerSecond = 1000000000;
    mIntervalNs =
            static_cast<int64_t>(kNsPerSecond / std::clamp<uint64_t>(perSecond, 1, kNsPerSecond));
    // A full bucket lets burst connections through at once.
    mToleranceNs = mIntervalNs * static_cast<int64_t>(std::clamp<uint64_t>(burst, 1, 1u << 20) - 1);
}

bool ConnectionRate::chargeBucket(int64_t* fullAtNs, int64_t nowNs) const {
    const int64_t from = std::max(*fullAtNs, nowNs);
    if (from - nowNs > mToleranceNs) return false;
    *fullAtNs = from + mIntervalNs;
    return true;
}

bool ConnectionRate::charge(uid_t uid, int64_t nowNs) {
    Slot* free = nullptr;
    for (Slot& slot : mSlots) {
        if (slot.used && slot.uid == uid) return chargeBucket(&slot.fullAtNs, nowNs);
        // A full bucket is the same as none: its slot may change hands.
        if (free == nullptr && (!slot.used || slot.fullAtNs <= nowNs)) free = &slot;
    }
    if (free == nullptr) return chargeBucket(&mOthersFullAtNs, nowNs);
    *free = Slot{true, uid, nowNs};
    return chargeBucket(&free->fullAtNs, nowNs);
}

}  // namespace android::hardware::details
