// The connections' side of the serving transport: the epoll set they wait
// in, the table that owns them (ConnectionTable.h) and the frames parked for
// budget (ParkedConnections.h). A serving thread hands a connection back to
// it armed, parked or closed.
//
// Thread-safe: any serving thread calls it for the connection whose event it
// has; the table and the parked have their own locks.
#ifndef HIDL_SERVER_CONNECTIONSET_H
#define HIDL_SERVER_CONNECTIONSET_H

#include <cstdint>

#include "Connection.h"
#include "ConnectionTable.h"
#include "EpollSet.h"
#include "ParkedConnections.h"
#include "Watched.h"

namespace android::hardware::details {

class ConnectionSet {
  public:
    /** epoll and table outlive this object. */
    ConnectionSet(EpollSet* epoll, ConnectionTable* table) : mEpoll(epoll), mTable(table) {}

    /**
     * Arms connection for one event of events, adding it to the set again
     * when a lingering thread took it out; false (errno set) when epoll refuses.
     */
    bool rearm(Connection* connection, uint32_t events) {
        const int op = connection->inSet ? EPOLL_CTL_MOD : EPOLL_CTL_ADD;
        // Before the event can hand it to another thread; one that epoll
        // refuses is closed.
        connection->inSet = true;
        return mEpoll->arm(op, connection->socket, connection, events);
    }
    /**
     * Takes a connection a thread lingers on out of the set: a socket in an
     * epoll set wakes the set's callback on every byte sent to it and every
     * byte its peer reads, which a disarmed entry only makes slower.
     */
    void leave(Connection* connection) {
        if (!connection->inSet) return;
        mEpoll->remove(connection->socket);
        connection->inSet = false;
    }
    /** Removes and frees connection; what its frame held goes to the parked. */
    void close(Connection* connection);
    /** Parks connection until budget lets its frame on; it may be armed at once. */
    void park(Connection* connection);
    /** Budget was given back: parked frames that fit now are armed again. */
    void resumeParked();
    /** Whether a thread other than the caller waits on the set. */
    bool othersWaiting() const { return mEpoll->waiting() > 0; }
    /** Another connection's event if one is ready now (taken without waiting), else null. */
    Watched* takeReadyEvent() { return mEpoll->takeReady(); }

    /** Forgets the parked, at shutdown once no thread serves. */
    void clearParked() { mParked.clear(); }
    /** How many are parked now; lives as long as this object. */
    const std::atomic<size_t>* parkedCount() const { return mParked.count(); }

  private:
    /** Arms a connection whose frame was given the budget it waited for. */
    void rearmResumed(Connection* connection);

    EpollSet* const mEpoll;
    ConnectionTable* const mTable;
    ParkedConnections mParked;
};

}  // namespace android::hardware::details

#endif  // HIDL_SERVER_CONNECTIONSET_H
