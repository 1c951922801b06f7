// The reply of a connection as it goes out without ever waiting: what the
// peer's socket does not take at once is kept here, charged to the frame
// budget, and sent on as the peer reads. The fds of a reply go with its
// first bytes, so they are kept (duplicated) only while none of it went.
// While a reply is kept it counts among the transport's parked replies.
//
// Owned like the connection's frames: by the thread that has its event.
#ifndef HIDL_SERVER_PENDINGREPLY_H
#define HIDL_SERVER_PENDINGREPLY_H

#include <android-base/unique_fd.h>
#include <hidl/transport/FrameIo.h>
#include <hidl/transport/Wire.h>

#include <cstdint>
#include <vector>

#include "../frame/FrameBudget.h"

namespace android::hardware::details {

class FrameMessage;

class PendingReply {
  public:
    enum class Progress {
        /** All of it went. */
        kSent,
        /** The peer's socket is full: the rest is kept for resume(). */
        kBlocked,
        /** See IoError. */
        kFailed,
    };

    explicit PendingReply(FrameBudget* budget) : mCharge(budget) {}
    ~PendingReply() { countParked(false); }
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    /** Sends the frame of code and payload as far as the socket takes it now. */
    Progress start(int fd, uint32_t code, const WireWriter& payload, IoError* error);
    /** Sends on what is kept. */
    Progress resume(int fd, IoError* error);

    bool pending() const { return mSent < mBytes.size(); }
    /** Bytes still to go, and of the whole frame. */
    size_t leftBytes() const { return mBytes.size() - mSent; }
    size_t totalBytes() const { return mTotal; }

  private:
    Progress keep(const FrameMessage& message, const WireWriter& payload, IoError* error);
    void clear();
    void countParked(bool parked);

    std::vector<uint8_t> mBytes;
    size_t mSent = 0;
    size_t mTotal = 0;
    std::vector<android::base::unique_fd> mFds;
    BudgetCharge mCharge;
    bool mCountedParked = false;
};

}  // namespace android::hardware::details

#endif  // HIDL_SERVER_PENDINGREPLY_H
