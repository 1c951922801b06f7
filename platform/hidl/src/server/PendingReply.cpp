/*
 * Sends a reply frame without blocking and keeps what the socket did not take. start() tries the
 * whole frame; when the socket is full, keep() copies the rest, duplicates fds that have not gone
 * and charges the budget. resume() sends on from mSent, once or many times, until nothing is left.
 * clear() lets go of bytes, fds, charge and parked count together.
 */
#include "PendingReply.h"

#include <fcntl.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "../frame/FrameMessage.h"
#include "TransportCounters.h"

namespace android::hardware::details {

namespace {

bool wouldBlock(const IoError& error) {
    return error.errnum == EAGAIN || error.errnum == EWOULDBLOCK;
}

}  // namespace

PendingReply::Progress PendingReply::start(int fd, uint32_t code, const WireWriter& payload,
                                           IoError* error) {
    *error = IoError();
    // Drops what an earlier reply left, so that a failure below leaves nothing pending.
    clear();
    FrameMessage message;
    if (!message.prepare(code, payload, error)) return Progress::kFailed;
    mTotal = message.totalBytes();
    if (message.send(fd, MSG_DONTWAIT, error)) return Progress::kSent;
    if (!wouldBlock(*error)) return Progress::kFailed;
    return keep(message, payload, error);
}

PendingReply::Progress PendingReply::keep(const FrameMessage& message, const WireWriter& payload,
                                          IoError* error) {
    *error = IoError();
    message.copyLeft(&mBytes);
    if (message.fdsLeft()) {
        // The caller's fds may close once it returns: these go with the first bytes.
        for (int fd : payload.fds()) {
            android::base::unique_fd copy(fcntl(fd, F_DUPFD_CLOEXEC, 0));
            if (copy < 0) {
                const int errnum = errno;
                error->errnum = errnum;
                error->text = std::string("cannot keep the reply's fds: ") + std::strerror(errnum);
                clear();
                return Progress::kFailed;
            }
            mFds.push_back(std::move(copy));
        }
    }
    // Its memory is taken already: counted even where the budget is full.
    mCharge.force(mBytes.size());
    countParked(true);
    return Progress::kBlocked;
}

PendingReply::Progress PendingReply::resume(int fd, IoError* error) {
    *error = IoError();
    if (!pending()) return Progress::kSent;
    std::vector<int> fds;
    for (const auto& kept : mFds) fds.push_back(kept.get());
    FrameMessage message;
    message.prepareBytes(mBytes.data() + mSent, leftBytes(), fds);
    const bool sent = message.send(fd, MSG_DONTWAIT, error);
    // With 100 bytes kept, 40 sent before and 25 still left in the message, 35 went now and mSent
    // becomes 75.
    const size_t went = leftBytes() - message.leftBytes();
    // Even one byte took the fds along; sent again, they would reach the peer twice.
    if (went > 0) mFds.clear();
    mSent += went;
    if (sent) {
        clear();
        return Progress::kSent;
    }
    // After a failure the rest stays kept and counted as parked until the next start() or the
    // destructor.
    return wouldBlock(*error) ? Progress::kBlocked : Progress::kFailed;
}

void PendingReply::clear() {
    // Swapping with an empty vector frees the memory, which the vector's own clear() would hold on
    // to after its charge is gone.
    std::vector<uint8_t>().swap(mBytes);
    mSent = 0;
    mFds.clear();
    mCharge.reset();
    countParked(false);
}

void PendingReply::countParked(bool parked) {
    // Only a change is counted, so clearing an idle reply, or destroying one already cleared, does
    // not count it as taken twice.
    if (parked == mCountedParked) return;
    mCountedParked = parked;
    if (parked) {
        TransportCounters::get().replyParked();
    } else {
        TransportCounters::get().replyTaken();
    }
}

}  // namespace android::hardware::details
