#include "ReplyWait.h"

#include <hidl/TransportLimits.h>
#include <log/log.h>
#include <posix/SteadyClock.h>
#include <sys/epoll.h>

#include <cerrno>
#include <cstring>

#include "PeerLogLimits.h"

namespace android::hardware::details {

using Phase = ConnectionPhase::Phase;

void ReplyWait::await(Connection* connection) {
    connection->phase.moveTo(Phase::kAwaitReply);
    armWritable(connection);
}

bool ReplyWait::sendOn(Connection* connection) {
    IoError error;
    switch (connection->reply.resume(connection->socket, &error)) {
        case PendingReply::Progress::kSent:
            connection->replyDeadlineNs.store(0, std::memory_order_relaxed);
            // A next frame sent before the reply was taken was not read meanwhile.
            connection->frames.restartClock();
            // What the reply held is free for parked frames.
            mSet->resumeParked();
            connection->phase.moveTo(Phase::kReceive);
            return true;
        case PendingReply::Progress::kBlocked:
            armWritable(connection);
            return false;
        case PendingReply::Progress::kFailed:
            logFailure(*connection, error);
            mSet->close(connection);
            return false;
    }
    return false;
}

void ReplyWait::armWritable(Connection* connection) {
    // A peer that does not take its reply is not busy: nothing is kept for its next call.
    connection->frames.releaseIdleMemory();
    if (connection->replyDeadlineNs.load(std::memory_order_relaxed) == 0) {
        const int64_t deadlineMs = frameDeadlineMs(connection->reply.totalBytes());
        connection->replyDeadlineNs.store(zylvndhal::posix::steadyNowNs() + deadlineMs * 1000000,
                                          std::memory_order_relaxed);
    }
    // Writable only: the peer's next calls wait in its socket until it reads.
    if (!mSet->rearm(connection, EPOLLOUT | EPOLLONESHOT)) {
        const int errnum = errno;
        ALOGE("%s: closing a connection from pid %d: epoll: %s", connection->listener->name.c_str(),
              connection->pid, std::strerror(errnum));
        mSet->close(connection);
    }
}

void ReplyWait::logFailure(const Connection& connection, const IoError& error) {
    // The sweep said why it cut the connection.
    if (connection.cut.load() || !PeerLogLimits::get().leftEarly.admit(logPeerOf(connection)))
        return;
    ALOGI("%s: the client left before its reply: %s", connection.listener->name.c_str(),
          error.text.c_str());
}

}  // namespace android::hardware::details
