/*
 * Keeps listeners, unsorted, with the time each one's rest ends; waitMs() scans for the earliest,
 * and takeRested() and takeAll() remove what they return.
 */
#include "AcceptPacing.h"

#include <algorithm>

namespace android::hardware::details {

void AcceptPacing::rest(Listener* listener, int64_t nowNs, int64_t busyNs) {
    // A 2 ms batch rests 8 ms; a 0.1 ms batch would give 0.4 ms and is raised to 1 ms.
    mResting.emplace_back(listener, nowNs + std::max(kMinRestNs, kRestPerBusy * busyNs));
}

int AcceptPacing::waitMs(int64_t nowNs) const {
    if (mResting.empty()) return -1;
    int64_t soonest = mResting.front().second;
    for (const auto& [listener, untilNs] : mResting) soonest = std::min(soonest, untilNs);
    constexpr int64_t kNsPerMs = 1000000;
    // 1 ns left gives 1 ms, as 0 would wake the caller too early; a rest already over gives 0.
    return static_cast<int>(std::max<int64_t>(soonest - nowNs + kNsPerMs - 1, 0) / kNsPerMs);
}

std::vector<Listener*> AcceptPacing::takeRested(int64_t nowNs) {
    std::vector<Listener*> rested;
    // remove_if tests each pair once, so no entry is collected twice.
    auto over = [&](const std::pair<Listener*, int64_t>& resting) {
        if (resting.second > nowNs) return false;
        rested.push_back(resting.first);
        return true;
    };
    mResting.erase(std::remove_if(mResting.begin(), mResting.end(), over), mResting.end());
    return rested;
}

std::vector<Listener*> AcceptPacing::takeAll() {
    std::vector<Listener*> all;
    for (const auto& [listener, untilNs] : mResting) all.push_back(listener);
    mResting.clear();
    return all;
}

}  // namespace android::hardware::details
