// Where a connection stands in its life, as the serving threads move it:
// waiting in the epoll set, read by a thread, served, lingered on for its
// next frame, waiting for its peer to take the reply, or parked for budget.
//
// Owned like the connection's frames: by the thread that has its event, or
// by the park lock while it is parked. A move is made before the connection
// is armed or parked, never after.
#ifndef HIDL_SERVER_CONNECTIONPHASE_H
#define HIDL_SERVER_CONNECTIONPHASE_H

namespace android::hardware::details {

class ConnectionPhase {
  public:
    /**
     * The only moves are kWatched -> kReceive,
     * kReceive | kLinger -> kServe | kWatched | kParked,
     * kServe -> kReceive | kLinger | kAwaitReply, kAwaitReply -> kReceive
     * and kParked -> kWatched (moveTo() refuses any other). Closing the
     * connection ends any phase.
     */
    enum class Phase {
        /** Armed readable in the epoll set; no thread has it. */
        kWatched,
        /** A thread reads what has arrived, without waiting. */
        kReceive,
        /** After a reply, a thread waits on it a moment for the next frame. */
        kLinger,
        /** Its whole frame is served: the call, then the start of its reply. */
        kServe,
        /** Armed writable only: its reply waits for the peer to take it. */
        kAwaitReply,
        /** Its frame waits for budget among the parked; no thread or event has it. */
        kParked,
    };

    Phase current() const { return mPhase; }
    bool is(Phase phase) const { return mPhase == phase; }
    /** Aborts on a move the list above does not have. */
    void moveTo(Phase next);
    static bool allowed(Phase from, Phase to);

  private:
    Phase mPhase = Phase::kWatched;
};

}  // namespace android::hardware::details

#endif  // HIDL_SERVER_CONNECTIONPHASE_H
