// What serving one connection asks of the set that holds it: the transport's
// epoll set of connections, the table that owns them and the frames parked
// for budget.
//
// Implementations are thread-safe: any serving thread calls them for the
// connection whose event it has.
#ifndef HIDL_SERVER_CONNECTIONSET_H
#define HIDL_SERVER_CONNECTIONSET_H

#include <cstdint>

#include "Connection.h"
#include "Watched.h"

namespace android::hardware::details {

class ConnectionSet {
  public:
    /** Arms connection for one event of events; false (errno set) when epoll refuses. */
    virtual bool rearm(Connection* connection, uint32_t events) = 0;
    /** Removes and frees connection; what its frame held goes to the parked. */
    virtual void close(Connection* connection) = 0;
    /** Parks connection until budget lets its frame on; it may be armed at once. */
    virtual void park(Connection* connection) = 0;
    /** Budget was given back: parked frames that fit now are armed again. */
    virtual void resumeParked() = 0;
    /** Whether a thread other than the caller waits on the set. */
    virtual bool othersWaiting() const = 0;
    /** Another connection's event if one is ready now (taken without waiting), else null. */
    virtual Watched* takeReadyEvent() = 0;

  protected:
    ~ConnectionSet() = default;
};

}  // namespace android::hardware::details

#endif  // HIDL_SERVER_CONNECTIONSET_H
