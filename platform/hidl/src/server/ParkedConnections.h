// Connections whose frame waits for budget others hold. No thread and no
// epoll event has them: they wait here until budget given back lets their
// frame on, or until the sweep cut them for holding budget too slowly.
//
// Thread-safe: one mutex, which owns a parked connection's frames and phase
// while it waits; the count is read without it.
#ifndef HIDL_SERVER_PARKEDCONNECTIONS_H
#define HIDL_SERVER_PARKEDCONNECTIONS_H

#include <posix/ThreadAnnotations.h>

#include <atomic>
#include <cstddef>
#include <list>
#include <mutex>
#include <vector>

#include "Connection.h"

namespace android::hardware::details {

class ParkedConnections {
  public:
    struct Taken {
        /** Their frames have their budget now: the caller arms each again. */
        std::vector<Connection*> resumed;
        /** The sweep cut them: nobody reads them to see it, so the caller closes each. */
        std::vector<Connection*> cut;
    };

    /**
     * Parks connection, unless budget given back since its frame asked lets
     * it on already.
     * @return false when not parked: its frame has its budget and the caller
     *         arms it again
     */
    bool park(Connection* connection) EXCLUDES(mLock);
    /** Takes out the parked whose frame fits now, and those the sweep cut. */
    Taken take() EXCLUDES(mLock);
    /** Forgets every parked connection (their owner, the table, frees them). */
    void clear() EXCLUDES(mLock);
    /** How many are parked now; lives as long as this object. */
    const std::atomic<size_t>* count() const { return &mCount; }

  private:
    std::mutex mLock;
    std::list<Connection*> mParked GUARDED_BY(mLock);
    std::atomic<size_t> mCount{0};
};

}  // namespace android::hardware::details

#endif  // HIDL_SERVER_PARKEDCONNECTIONS_H
