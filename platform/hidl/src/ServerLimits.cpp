/*
 * Holds one process-wide set of server limits, replaced and read whole under a mutex.
 */
#include <hidl/SocketTransport.h>
#include <posix/ThreadAnnotations.h>

#include <mutex>

namespace android::hardware::details {

namespace {

std::mutex gLimitsLock;
ServerLimits gLimits GUARDED_BY(gLimitsLock);

}  // namespace

void setServerLimits(const ServerLimits& limits) {
    std::lock_guard<std::mutex> guard(gLimitsLock);
    gLimits = limits;
}

ServerLimits serverLimits() {
    std::lock_guard<std::mutex> guard(gLimitsLock);
    // The copy is made before the guard unlocks, so it cannot mix two updates.
    return gLimits;
}

}  // namespace android::hardware::details
