#include "ConnectionLoop.h"

#include <hidl/HidlTransportSupport.h>
#include <hidl/transport/Server.h>
#include <hwbinder/IPCThreadState.h>
#include <log/log.h>
#include <sys/epoll.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "PeerLogLimits.h"
#include "TransportCounters.h"

namespace android::hardware::details {

using Phase = ConnectionPhase::Phase;

Watched* ConnectionLoop::serve(Connection* connection) {
    // Woken for the rest of its reply: nothing is read before it has gone.
    if (connection->phase.is(Phase::kAwaitReply)) {
        if (!mReplies.sendOn(connection)) return nullptr;
    } else {
        connection->phase.moveTo(Phase::kReceive);
    }
    Watched* taken = nullptr;
    while (taken == nullptr) {
        IoError error;
        const bool lingered = connection->phase.is(Phase::kLinger);
        const ReceiveStep step = receiveNext(connection, &error);
        connection->slowSinceNs.store(connection->frames.slowSinceNs(), std::memory_order_relaxed);
        switch (step) {
            case ReceiveStep::kFrame:
                connection->deadlineNs.store(0, std::memory_order_relaxed);
                if (!onFrame(connection, &taken)) return nullptr;
                continue;
            case ReceiveStep::kWouldBlock:
                connection->deadlineNs.store(connection->frames.deadlineNs(),
                                             std::memory_order_relaxed);
                // The wait held budget for a read: a parked frame may fit now.
                if (lingered) mSet->resumeParked();
                break;
            case ReceiveStep::kNeedBudget:
                connection->deadlineNs.store(0, std::memory_order_relaxed);
                // A parked connection keeps no mapping that others' frames wait for.
                connection->frames.releaseIdleMemory();
                mSet->park(connection);
                return nullptr;
            case ReceiveStep::kClosed:
                mSet->close(connection);
                return nullptr;
            case ReceiveStep::kError:
                logCut(*connection, error);
                mSet->close(connection);
                return nullptr;
        }
        break;
    }
    // Idle now, as far as this thread can tell: what it kept for the next call goes.
    connection->frames.releaseIdleMemory();
    connection->phase.moveTo(Phase::kWatched);
    if (!mSet->rearm(connection, EPOLLIN | EPOLLONESHOT)) {
        const int errnum = errno;
        ALOGE("%s: closing a connection from pid %d: epoll: %s", connection->listener->name.c_str(),
              connection->pid, std::strerror(errnum));
        mSet->close(connection);
    }
    return taken;
}

bool ConnectionLoop::onFrame(Connection* connection, Watched** taken) {
    connection->phase.moveTo(Phase::kServe);
    connection->nextFrameSpin.countFrame();
    switch (serveCall(connection)) {
        case Served::kReplied:
            break;
        case Served::kReplyWaits:
            mReplies.await(connection);
            return false;
        case Served::kFailed:
            mSet->close(connection);
            return false;
    }
    // A peer that sent on before its reply: what it sent is here already.
    if (connection->frames.hasBufferedBytes()) {
        connection->phase.moveTo(Phase::kReceive);
        return true;
    }
    // Wait for the next frame here (SO_RCVTIMEO bounds it) only
    // while another thread waits on the set for the others.
    if (connection->lingers && mSet->othersWaiting()) {
        connection->phase.moveTo(Phase::kLinger);
        mSet->leave(connection);
        return true;
    }
    // Nobody watches the set: a ready connection has its turn
    // first, else a next frame already here is served at once.
    *taken = mSet->takeReadyEvent();
    connection->phase.moveTo(Phase::kReceive);
    return true;
}

// A lingering thread spins a moment before it blocks: a client that calls in
// a loop is answered without a wake-up on either side.
ReceiveStep ConnectionLoop::receiveNext(Connection* connection, IoError* error) {
    const bool lingers = connection->phase.is(Phase::kLinger);
    const ReadMode mode = lingers ? ReadMode::kBlockBetweenFrames : ReadMode::kNonBlocking;
    ReceiveSpin* spin = lingers ? &connection->nextFrameSpin : nullptr;
    return ReceiveSpin::receiveAfter(spin, connection->frames, connection->socket, mode, error);
}

void ConnectionLoop::logCut(Connection& connection, const IoError& error) {
    const char* name = connection.listener->name.c_str();
    if (error.errnum == ETIMEDOUT) {
        // Once is enough: the sweep may have said it already.
        if (connection.cut.exchange(true)) return;
        TransportCounters::get().peerCutLate();
        if (!PeerLogLimits::get().late.admit(logPeerOf(connection))) return;
        ALOGW("%s: closing a connection: %s; the peer is pid %d (uid %u)", name, error.text.c_str(),
              connection.pid, connection.uid);
        return;
    }
    // The sweep cut it (a frame too slow for the budget) and said why.
    if (connection.cut.load() || !PeerLogLimits::get().malformed.admit(logPeerOf(connection))) {
        return;
    }
    ALOGE("%s: closing a connection: %s; the peer is pid %d (uid %u)", name, error.text.c_str(),
          connection.pid, connection.uid);
}

ConnectionLoop::Served ConnectionLoop::serveCall(Connection* connection) {
    Listener* listener = connection->listener;
    Frame& request = connection->frames.frame();
    const uint32_t code = request.code;
    WireWriter reply;
    std::string error;
    DispatchResult result;
    {
        CallingIdentityScope caller(connection->pid, connection->uid, connection->pidFd.get(),
                                    connection->processKey);
        result = serveFrame(listener->object.get(), listener->dispatcher, request, reply, &error);
    }
    if (result != DispatchResult::kReplied) {
        TransportCounters::get().callFailed(code);
        connection->frames.finishFrame();
        if (PeerLogLimits::get().malformed.admit(logPeerOf(*connection))) {
            ALOGE("%s: closing a connection: %s; the peer is pid %d (uid %u)",
                  listener->name.c_str(), error.c_str(), connection->pid, connection->uid);
        }
        return Served::kFailed;
    }
    // A call counts once among the transport's failures, however many steps fail.
    const bool resultsLost = reply.failed();
    if (resultsLost) {
        TransportCounters::get().callFailed(code);
        ALOGE("%s: results of method %u not sent: %s", listener->name.c_str(), code,
              reply.error().c_str());
        const std::string why = "results not sent: " + reply.error();
        reply = WireWriter();
        reply.writeStatus(Status::fromStatusT(BAD_VALUE, why.c_str()));
    }
    IoError ioError;
    const PendingReply::Progress sent =
            connection->reply.start(connection->socket, kReplyCode, reply, &ioError);
    connection->frames.finishFrame();
    mSet->resumeParked();
    switch (sent) {
        case PendingReply::Progress::kSent:
            return Served::kReplied;
        case PendingReply::Progress::kBlocked:
            return Served::kReplyWaits;
        case PendingReply::Progress::kFailed:
            break;
    }
    if (!resultsLost) TransportCounters::get().callFailed(code);
    ReplyWait::logFailure(*connection, ioError);
    return Served::kFailed;
}

}  // namespace android::hardware::details
