// What a serving thread does with one event of a connection: it reads what
// has arrived and runs the call itself when a frame is whole. After the
// reply it keeps the connection while no other needs the thread: it waits
// a moment for the next frame (spinning first, ReceiveSpin.h) while another
// thread waits on the set, and otherwise serves on only what has arrived and
// only while no other connection is ready. The connection leaves the thread
// back in the set, with its reply waiting (ReplyWait.h), parked for budget
// or closed; each step is a move of its phase (ConnectionPhase.h).
//
// Thread-safe: no state of its own; the connection is the event's thread's.
#ifndef HIDL_SERVER_CONNECTIONLOOP_H
#define HIDL_SERVER_CONNECTIONLOOP_H

#include <hidl/transport/FrameIo.h>

#include "Connection.h"
#include "ConnectionSet.h"
#include "ReplyWait.h"
#include "Watched.h"

namespace android::hardware::details {

class ConnectionLoop {
  public:
    explicit ConnectionLoop(ConnectionSet* set) : mSet(set), mReplies(set) {}

    /** Serves one event of connection; returns an event it took from the set meanwhile, if any. */
    Watched* serve(Connection* connection);

  private:
    enum class Served { kReplied, kReplyWaits, kFailed };

    ReceiveStep receiveNext(Connection* connection, IoError* error);
    /**
     * Serves the frame received whole and picks the connection's next phase.
     * @return false when the connection has left the thread (its reply waits, or it closed)
     */
    bool onFrame(Connection* connection, Watched** taken);
    Served serveCall(Connection* connection);
    static void logCut(Connection& connection, const IoError& error);

    ConnectionSet* const mSet;
    ReplyWait mReplies;
};

}  // namespace android::hardware::details

#endif  // HIDL_SERVER_CONNECTIONLOOP_H
