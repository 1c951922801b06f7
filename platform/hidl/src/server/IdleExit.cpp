#include "IdleExit.h"

namespace android::hardware::details {

bool IdleExit::due(int64_t nowNs, uint64_t openConnections) {
    const int64_t afterNs = mAfterNs.load(std::memory_order_relaxed);
    if (afterNs <= 0 || mEnded) return false;
    if (!mStarted || openConnections > 0 || mConnectedSinceCheck) {
        mStarted = true;
        mConnectedSinceCheck = false;
        mLastBusyNs = nowNs;
        return false;
    }
    mEnded = nowNs - mLastBusyNs >= afterNs;
    return mEnded;
}

}  // namespace android::hardware::details
