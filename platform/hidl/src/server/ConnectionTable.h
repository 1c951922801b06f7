// Every open connection of a serving process, counted in total, per peer
// uid and per peer process against the server limits. A connection counts
// for the uid and process that made it (read at accept) as long as it is
// open, whoever holds its other end by then.
//
// Thread-safe: one mutex, taken when a connection comes or goes and by the
// sweep, never on a call's path.
#ifndef HIDL_SERVER_CONNECTIONTABLE_H
#define HIDL_SERVER_CONNECTIONTABLE_H

#include <hidl/TransportLimits.h>
#include <posix/ThreadAnnotations.h>

#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "Connection.h"

namespace android::hardware::details {

class ConnectionTable {
  public:
    enum class Admission { kAdmitted, kOverTotal, kOverUser, kOverProcess };

    /**
     * Takes connection unless a limit refuses it (then it stays with the
     * caller). The total is checked first, then the uid's, then the process's.
     * @param open the connections open before: in all, or of its uid or its
     *             process when refused by that
     */
    Admission add(std::unique_ptr<Connection>* connection, const ServerLimits& limits,
                  size_t* open);
    /** Gives back the connection, which is no longer counted. */
    std::unique_ptr<Connection> remove(Connection* connection);
    /**
     * Shuts the reading side of every connection whose frame is past its
     * deadline, or too slow for the budget it holds while others wait
     * (budgetContended), with a warning naming the peer.
     */
    void cutLate(int64_t nowNs, bool budgetContended);
    /** Shuts every connection down (their owners then see them end). */
    void shutdownAll();
    /** Empties the table. */
    std::vector<std::unique_ptr<Connection>> takeAll();

  private:
    std::mutex mLock;
    std::unordered_map<Connection*, std::unique_ptr<Connection>> mConnections GUARDED_BY(mLock);
    std::unordered_map<uid_t, size_t> mPerUser GUARDED_BY(mLock);
    std::unordered_map<zylvndhal::posix::ProcessKey, size_t> mPerProcess GUARDED_BY(mLock);
};

}  // namespace android::hardware::details

#endif  // HIDL_SERVER_CONNECTIONTABLE_H
