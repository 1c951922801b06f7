#include "ConnectionSet.h"

#include <sys/socket.h>

#include <memory>

namespace android::hardware::details {

void ConnectionSet::close(Connection* connection) {
    std::unique_ptr<Connection> owned = mTable->remove(connection);
    if (owned != nullptr) mEpoll->remove(owned->socket.get());
    // Frees what its frame held and gives the budget back.
    owned.reset();
    resumeParked();
}

void ConnectionSet::park(Connection* connection) {
    if (!mParked.park(connection)) rearmResumed(connection);
}

void ConnectionSet::rearmResumed(Connection* connection) {
    connection->phase.moveTo(ConnectionPhase::Phase::kWatched);
    uint32_t events = EPOLLIN | EPOLLONESHOT;
    if (connection->frames.awaitsNoBytes()) {
        // Its frame is whole and no byte may come to wake it: writable is
        // at once. A peer that lets even that wait is cut by the deadline.
        events |= EPOLLOUT;
        connection->deadlineNs.store(connection->frames.deadlineNs(), std::memory_order_relaxed);
    }
    if (!rearm(connection, events)) {
        ::shutdown(connection->socket.get(), SHUT_RDWR);
    }
}

void ConnectionSet::resumeParked() {
    const ParkedConnections::Taken taken = mParked.take();
    // Armed again, each reads on where it stopped.
    for (Connection* connection : taken.resumed) rearmResumed(connection);
    for (Connection* connection : taken.cut) close(connection);
}

}  // namespace android::hardware::details
