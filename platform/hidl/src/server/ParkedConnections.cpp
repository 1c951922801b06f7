#include "ParkedConnections.h"

#include "TransportCounters.h"

namespace android::hardware::details {

bool ParkedConnections::park(Connection* connection) {
    std::lock_guard<std::mutex> guard(mLock);
    // Budget given back since the connection asked is not missed.
    if (!connection->cut.load() && connection->frames.retryBudget()) return false;
    connection->phase.moveTo(ConnectionPhase::Phase::kParked);
    mParked.push_back(connection);
    mCount.store(mParked.size(), std::memory_order_release);
    TransportCounters::get().frameParked();
    return true;
}

ParkedConnections::Taken ParkedConnections::take() {
    Taken taken;
    if (mCount.load(std::memory_order_acquire) == 0) return taken;
    std::lock_guard<std::mutex> guard(mLock);
    for (auto it = mParked.begin(); it != mParked.end();) {
        // The sweep cut it for holding budget too slowly: nobody reads it to see that.
        if ((*it)->cut.load()) {
            taken.cut.push_back(*it);
            it = mParked.erase(it);
        } else if ((*it)->frames.retryBudget()) {
            taken.resumed.push_back(*it);
            it = mParked.erase(it);
        } else {
            ++it;
        }
    }
    mCount.store(mParked.size(), std::memory_order_release);
    return taken;
}

void ParkedConnections::clear() {
    std::lock_guard<std::mutex> guard(mLock);
    mParked.clear();
    mCount = 0;
}

}  // namespace android::hardware::details
