#define LOG_TAG "HidlTransport"

#include "ConnectionTable.h"

#include <log/log.h>
#include <sys/socket.h>

#include "TransportCounters.h"

namespace android::hardware::details {

ConnectionTable::Admission ConnectionTable::add(std::unique_ptr<Connection>* connection,
                                                const ServerLimits& limits, size_t* open) {
    std::lock_guard<std::mutex> guard(mLock);
    if (mConnections.size() >= limits.maxConnections) {
        *open = mConnections.size();
        return Admission::kOverTotal;
    }
    size_t& ofProcess = mPerProcess[(*connection)->pid];
    if (ofProcess >= limits.maxConnectionsPerProcess) {
        *open = ofProcess;
        if (ofProcess == 0) mPerProcess.erase((*connection)->pid);
        return Admission::kOverProcess;
    }
    *open = mConnections.size();
    ++ofProcess;
    Connection* key = connection->get();
    mConnections.emplace(key, std::move(*connection));
    TransportCounters::get().connectionOpened(mConnections.size());
    return Admission::kAdmitted;
}

std::unique_ptr<Connection> ConnectionTable::remove(Connection* connection) {
    std::lock_guard<std::mutex> guard(mLock);
    auto found = mConnections.find(connection);
    if (found == mConnections.end()) return nullptr;
    std::unique_ptr<Connection> owned = std::move(found->second);
    mConnections.erase(found);
    TransportCounters::get().connectionClosed();
    auto count = mPerProcess.find(owned->pid);
    if (count != mPerProcess.end() && --count->second == 0) mPerProcess.erase(count);
    return owned;
}

void ConnectionTable::cutLate(int64_t nowNs) {
    std::lock_guard<std::mutex> guard(mLock);
    for (const auto& [key, connection] : mConnections) {
        const int64_t deadline = connection->deadlineNs.load(std::memory_order_relaxed);
        if (deadline == 0 || deadline > nowNs || connection->cut.exchange(true)) continue;
        TransportCounters::get().peerCutLate();
        // Said here: the connection's owner may be a pool thread busy with a call.
        ALOGW("%s: closing a connection: frame stalled: not whole by its deadline; the peer is "
              "pid %d (uid %u)",
              connection->listener->name.c_str(), connection->pid, connection->uid);
        // Its owner then reads the end of the stream and finds the frame late.
        ::shutdown(connection->socket.get(), SHUT_RD);
    }
}

void ConnectionTable::shutdownAll() {
    std::lock_guard<std::mutex> guard(mLock);
    for (const auto& [key, connection] : mConnections) {
        ::shutdown(connection->socket.get(), SHUT_RDWR);
    }
}

std::vector<std::unique_ptr<Connection>> ConnectionTable::takeAll() {
    std::lock_guard<std::mutex> guard(mLock);
    std::vector<std::unique_ptr<Connection>> all;
    for (auto& [key, connection] : mConnections) all.push_back(std::move(connection));
    mConnections.clear();
    mPerProcess.clear();
    return all;
}

}  // namespace android::hardware::details
