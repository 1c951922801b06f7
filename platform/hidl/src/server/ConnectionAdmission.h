// Who may connect: each accepted socket is charged to its peer's uid
// (ConnectionRate.h), read for its peer process and counted in the
// connection table against the server limits, or refused with a frame that
// names the limit. The cheap steps come first: a uid over its connection
// rate costs an accept, a getsockopt and a close, a peer that hung up inside
// its first frame header is closed before its process is looked up or a
// serving thread sees it. A spare descriptor is kept so that a caller can
// still be accepted and told when the process is out of them.
//
// Thread-safe: the table has its lock, the rate and the spare descriptor
// theirs.
#ifndef HIDL_SERVER_CONNECTIONADMISSION_H
#define HIDL_SERVER_CONNECTIONADMISSION_H

#include <android-base/unique_fd.h>
#include <hidl/TransportLimits.h>
#include <posix/ThreadAnnotations.h>

#include <mutex>

#include "../frame/FrameBudget.h"
#include "Connection.h"
#include "ConnectionRate.h"
#include "ConnectionTable.h"
#include "Listener.h"

namespace android::hardware::details {

class ConnectionAdmission {
  public:
    struct Admitted {
        /** Owned by the table and to be armed; null when refused or closed. */
        Connection* connection = nullptr;
        /** Refused because its uid opens connections faster than its share. */
        bool overRate = false;
    };

    /** budget: what admitted connections' frames are charged to; it outlives this object. */
    explicit ConnectionAdmission(FrameBudget* budget) : mBudget(budget) {}

    /** Before the first accept: warns when the open file limit cannot hold limits. */
    void start(const ServerLimits& limits) EXCLUDES(mSpareLock);
    /**
     * Makes the connection of an accepted socket and counts it in the table,
     * or refuses it (logged, told to the peer, closed), or closes it when
     * its peer has gone without a frame header.
     */
    Admitted admit(Listener* listener, android::base::unique_fd socket) EXCLUDES(mRateLock);
    /**
     * After accept failed for lack of fds: accepts one connection with the
     * spare and refuses it.
     * @return false when there is no spare to use
     */
    bool refuseForLackOfFds(Listener* listener) EXCLUDES(mSpareLock);

    ConnectionTable& connections() { return mConnections; }

  private:
    static void refuse(const Connection& connection, ConnectionTable::Admission admission,
                       const ServerLimits& limits, size_t open);
    bool chargeRate(const Listener& listener, int socket, const PeerCredentials& peer,
                    const ServerLimits& limits) EXCLUDES(mRateLock);

    FrameBudget* const mBudget;
    ConnectionTable mConnections;
    std::mutex mRateLock;
    ConnectionRate mRate GUARDED_BY(mRateLock);
    std::mutex mSpareLock;
    android::base::unique_fd mSpareFd GUARDED_BY(mSpareLock);
};

}  // namespace android::hardware::details

#endif  // HIDL_SERVER_CONNECTIONADMISSION_H
