// A reply the peer cannot take at once waits on its connection, not on a
// thread: the connection is armed writable only (the peer's next calls wait
// in its socket until it reads), the rest is sent on as the peer reads, and
// the sweep cuts a peer that has not taken it by the deadline its size
// earns.
//
// Thread-safe: no state of its own; a connection's reply belongs to the
// thread that has its event.
#ifndef HIDL_SERVER_REPLYWAIT_H
#define HIDL_SERVER_REPLYWAIT_H

#include <hidl/transport/FrameIo.h>

#include "Connection.h"
#include "ConnectionSet.h"

namespace android::hardware::details {

class ReplyWait {
  public:
    explicit ReplyWait(ConnectionSet* set) : mSet(set) {}

    /** The reply of a served frame is left to the peer's pace (kServe -> kAwaitReply). */
    void await(Connection* connection);
    /**
     * On the connection's writable event: sends on its reply.
     * @return true when it has gone and the connection is to be read again
     *         (kAwaitReply -> kReceive); false when it waits on or was closed
     */
    bool sendOn(Connection* connection);
    /** Says that the peer left before its reply, unless the sweep said why it cut it. */
    static void logFailure(const Connection& connection, const IoError& error);

  private:
    void armWritable(Connection* connection);

    ConnectionSet* const mSet;
};

}  // namespace android::hardware::details

#endif  // HIDL_SERVER_REPLYWAIT_H
