#include "ConnectionTable.h"

#include <log/log.h>
#include <sys/socket.h>

#include "PeerLogLimits.h"
#include "TransportCounters.h"

namespace android::hardware::details {

namespace {

template <typename Key>
size_t countOf(const std::unordered_map<Key, size_t>& counts, const Key& key) {
    const auto count = counts.find(key);
    return count != counts.end() ? count->second : 0;
}

// Drops a key whose count reaches zero, so the map holds just the peers with open connections
// rather than an entry for each one ever seen.
template <typename Key>
void uncount(std::unordered_map<Key, size_t>* counts, const Key& key) {
    auto count = counts->find(key);
    if (count != counts->end() && --count->second == 0) counts->erase(count);
}

}  // namespace

ConnectionTable::Admission ConnectionTable::add(std::unique_ptr<Connection>* connection,
                                                const ServerLimits& limits, size_t* open) {
    std::lock_guard<std::mutex> guard(mLock);
    if (mConnections.size() >= limits.maxConnections) {
        *open = mConnections.size();
        return Admission::kOverTotal;
    }
    const Connection& peer = **connection;
    const size_t ofUser = countOf(mPerUser, peer.uid);
    if (ofUser >= limits.maxConnectionsPerUid) {
        *open = ofUser;
        return Admission::kOverUser;
    }
    const size_t ofProcess = countOf(mPerProcess, peer.processKey);
    if (ofProcess >= limits.maxConnectionsPerProcess) {
        *open = ofProcess;
        return Admission::kOverProcess;
    }
    *open = mConnections.size();
    ++mPerUser[peer.uid];
    ++mPerProcess[peer.processKey];
    // Read before the move, which leaves *connection null; the same address is what remove looks
    // up later.
    Connection* key = connection->get();
    mConnections.emplace(key, std::move(*connection));
    TransportCounters::get().connectionOpened(mConnections.size());
    return Admission::kAdmitted;
}

std::unique_ptr<Connection> ConnectionTable::remove(Connection* connection) {
    std::lock_guard<std::mutex> guard(mLock);
    auto found = mConnections.find(connection);
    // A connection already removed or taken gives null and is not uncounted twice.
    if (found == mConnections.end()) return nullptr;
    std::unique_ptr<Connection> owned = std::move(found->second);
    mConnections.erase(found);
    TransportCounters::get().connectionClosed();
    uncount(&mPerUser, owned->uid);
    uncount(&mPerProcess, owned->processKey);
    return owned;
}

namespace {

void logReplyLate(const Connection& connection) {
    ALOGW("%s: closing a connection: the peer did not take its reply by its deadline; "
          "the peer is pid %d (uid %u)",
          connection.listener->name.c_str(), connection.pid, connection.uid);
}

void logFrameLate(const Connection& connection, bool late) {
    const char* name = connection.listener->name.c_str();
    if (late) {
        ALOGW("%s: closing a connection: frame stalled: not whole by its deadline; the peer "
              "is pid %d (uid %u)",
              name, connection.pid, connection.uid);
    } else {
        ALOGW("%s: closing a connection: frame too slow for the budget others wait for "
              "(under %llu KiB/s); the peer is pid %d (uid %u)",
              name, static_cast<unsigned long long>(kLargeFrameMinBytesPerSecond >> 10),
              connection.pid, connection.uid);
    }
}

}  // namespace

void ConnectionTable::cutLate(int64_t nowNs, bool budgetContended) {
    std::lock_guard<std::mutex> guard(mLock);
    for (const auto& [key, connection] : mConnections) {
        const int64_t deadline = connection->deadlineNs.load(std::memory_order_relaxed);
        const int64_t replyDeadline = connection->replyDeadlineNs.load(std::memory_order_relaxed);
        const int64_t slowSince = connection->slowSinceNs.load(std::memory_order_relaxed);
        const bool late = deadline != 0 && deadline <= nowNs;
        const bool replyLate = replyDeadline != 0 && replyDeadline <= nowNs;
        const bool slow = budgetContended && slowSince != 0 && slowSince <= nowNs;
        if ((!late && !replyLate && !slow) || connection->cut.exchange(true)) continue;
        TransportCounters::get().peerCutLate();
        // Said here: the connection's owner may be a pool thread busy with a call.
        const bool told = PeerLogLimits::get().late.admit(logPeerOf(*connection));
        if (replyLate) {
            if (told) logReplyLate(*connection);
            // Its owner waits to write: the hang-up wakes it.
            ::shutdown(connection->socket.get(), SHUT_RDWR);
            continue;
        }
        if (told) logFrameLate(*connection, late);
        // Its owner then reads the end of the stream and finds the frame cut
        // (a connection parked for budget is closed when the parked are resumed).
        ::shutdown(connection->socket.get(), SHUT_RD);
    }
}

void ConnectionTable::shutdownAll() {
    std::lock_guard<std::mutex> guard(mLock);
    for (const auto& [key, connection] : mConnections) {
        ::shutdown(connection->socket.get(), SHUT_RDWR);
    }
}

// The moved-from entries hold null pointers until the map is cleared, which the lock keeps from
// view. The connections are then the caller's to destroy, outside the lock.
std::vector<std::unique_ptr<Connection>> ConnectionTable::takeAll() {
    std::lock_guard<std::mutex> guard(mLock);
    std::vector<std::unique_ptr<Connection>> all;
    for (auto& [key, connection] : mConnections) all.push_back(std::move(connection));
    mConnections.clear();
    mPerUser.clear();
    mPerProcess.clear();
    return all;
}

}  // namespace android::hardware::details
