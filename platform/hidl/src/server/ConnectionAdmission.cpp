/*
 * Turns accepted sockets into counted connections, or closes them, telling the peer why when a
 * rate or table limit is passed. start() sets the descriptor limit and opens the spare, and
 * belongs before the first admit(). admit() goes from cheap to costly: credentials, rate charge,
 * hang-up test, then the process lookup and the table, which has the last word.
 * refuseForLackOfFds() stands apart from that path and works on a socket it accepts itself.
 * mRateLock and mSpareLock are not held together.
 */
#include "ConnectionAdmission.h"

#include <fcntl.h>
#include <hidl/SocketTransport.h>
#include <linux/sockios.h>
#include <log/log.h>
#include <poll.h>
#include <posix/SteadyClock.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "../SocketTrust.h"
#include "../frame/FrameHeaderCheck.h"
#include "LingerTimeout.h"
#include "PeerLogLimits.h"
#include "PeerProcess.h"
#include "Refusal.h"
#include "TransportCounters.h"

namespace android::hardware::details {

namespace {

using ::android::base::unique_fd;

// The serving process sets its open file limit; the transport says when
// that limit cannot hold the connections it is to admit.
void reportFdLimit(const ServerLimits& limits) {
    rlimit limit = {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        const int errnum = errno;
        ALOGW("cannot read the open file limit: %s", std::strerror(errnum));
        return;
    }
    const size_t wanted = descriptorsFor(limits.maxConnections);
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
        ALOGW("the open file limit (%llu) is below the %zu descriptors that %zu connections need: "
              "connections past it are refused as the service runs out of descriptors",
              static_cast<unsigned long long>(limit.rlim_cur), wanted, limits.maxConnections);
    }
}

// What frames may hold of the descriptors the open file limit leaves.
size_t frameDescriptorLimit(const ServerLimits& limits) {
    rlimit limit = {};
    const uint64_t connections = descriptorsFor(limits.maxConnections);
    // Without a usable number, twice what the connections need stands in for the open file limit,
    // so limitFor() still gets a finite figure.
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return DescriptorShares::limitFor(2 * connections, limits.maxConnections);
    }
    return DescriptorShares::limitFor(limit.rlim_cur, limits.maxConnections);
}

// A peer that has shut its sending side with less than a frame header sent
// can never make a call: it is closed here (with the serving threads' line
// when it sent some bytes), before its process is read or a thread serves it.
bool hungUpInsideHeader(const Listener& listener, int socket, const PeerCredentials& peer) {
    // A zero timeout looks only at the present state, so the accepting thread is not held up; a
    // peer that hangs up a moment later passes this test.
    pollfd ready = {socket, POLLIN | POLLRDHUP, 0};
    if (poll(&ready, 1, 0) != 1 || (ready.revents & (POLLHUP | POLLRDHUP)) == 0) return false;
    // SIOCINQ counts the unread bytes without taking them. With a whole header queued the
    // connection goes on, as a peer may shut its sending side after its call and still read the
    // reply.
    int queued = 0;
    if (ioctl(socket, SIOCINQ, &queued) != 0 || queued < 0 ||
        static_cast<size_t>(queued) >= kFrameHeaderBytes) {
        return false;
    }
    const zylvndhal::posix::LogPeer about{static_cast<uint64_t>(peer.pid), peer.pid, peer.uid};
    // A peer that sent nothing is closed without a log line.
    if (queued > 0 && PeerLogLimits::get().malformed.admit(about)) {
        ALOGE("%s: closing a connection: %s; the peer is pid %d (uid %u)", listener.name.c_str(),
              kClosedInsideHeader, peer.pid, peer.uid);
    }
    return true;
}

}  // namespace

void ConnectionAdmission::start(const ServerLimits& limits) {
    reportFdLimit(limits);
    mBudget->descriptors().setLimit(frameDescriptorLimit(limits));
    std::lock_guard<std::mutex> spare(mSpareLock);
    // Nothing reads this file: the descriptor only holds a slot that refuseForLackOfFds() can
    // free.
    mSpareFd.reset(open("/dev/null", O_RDONLY | O_CLOEXEC));
}

ConnectionAdmission::Admitted ConnectionAdmission::admit(Listener* listener, unique_fd socket) {
    PeerCredentials credentials;
    if (!socketPeer(socket, &credentials)) {
        const int errnum = errno;
        ALOGE("%s: closing a connection: SO_PEERCRED: %s", listener->name.c_str(),
              std::strerror(errnum));
        return {};
    }
    // One snapshot serves the whole admission, so that the rate charge, the table and the
    // refusal's text go by the same numbers.
    const ServerLimits limits = serverLimits();
    if (!chargeRate(*listener, socket, credentials, limits)) return {nullptr, true};
    if (hungUpInsideHeader(*listener, socket, credentials)) return {};

    // Set again for each connection that gets this far, so that a change in serverLimits() reaches
    // the shared budget.
    mBudget->setLimit(limits.frameBudgetBytes);
    mBudget->setShares(limits.largeFrameSharePerProcessPercent,
                       limits.largeFrameSharePerUidPercent);
    mBudget->descriptors().setShares(limits.largeFrameSharePerProcessPercent,
                                     limits.largeFrameSharePerUidPercent);
    // This and readPeerProcess() use the socket, so both come before it moves into the connection.
    const bool lingers = boundLinger(socket, kLingerUs, listener->name);

    PeerProcess peer = readPeerProcess(socket.get(), credentials);
    auto connection =
            std::make_unique<Connection>(std::move(socket), std::move(peer), listener, mBudget);
    // Taken before add(), which can move the connection into the table and leave the unique_ptr
    // empty.
    Connection* added = connection.get();
    added->lingers = lingers;
    size_t open = 0;
    const ConnectionTable::Admission admission = mConnections.add(&connection, limits, &open);
    if (admission == ConnectionTable::Admission::kAdmitted) return {added, false};
    // When not admitted, the connection still belongs to this function: its socket stays open for
    // the refusal and closes on return.
    refuse(*connection, admission, limits, open);
    return {};
}

bool ConnectionAdmission::chargeRate(const Listener& listener, int socket,
                                     const PeerCredentials& peer, const ServerLimits& limits) {
    {
        // The lock covers the rate alone. Counting, logging and sending come after its scope, so a
        // slow refusal holds up no other charge.
        std::lock_guard<std::mutex> guard(mRateLock);
        mRate.setRate(limits.connectionsPerUidPerSecond, limits.connectionBurstPerUid);
        if (mRate.charge(peer.uid, zylvndhal::posix::steadyNowNs())) return true;
    }
    TransportCounters::get().refusedOverRate();
    const RefusalText text = rateRefusalText(limits);
    const zylvndhal::posix::LogPeer about{static_cast<uint64_t>(peer.pid), peer.pid, peer.uid};
    // The log quota mutes only this line: the refusal is counted and sent either way.
    if (PeerLogLimits::get().refused.admit(about)) {
        ALOGW("%s: refusing a connection from pid %d (uid %u): %s", listener.name.c_str(), peer.pid,
              peer.uid, text.reason.c_str());
    }
    // To a peer that has gone already this fails at once, before any copy.
    sendRefusal(socket, text.told);
    return false;
}

void ConnectionAdmission::refuse(const Connection& connection, ConnectionTable::Admission admission,
                                 const ServerLimits& limits, size_t open) {
    switch (admission) {
        case ConnectionTable::Admission::kAdmitted:
            return;
        case ConnectionTable::Admission::kOverTotal:
            TransportCounters::get().refusedOverTotal();
            break;
        case ConnectionTable::Admission::kOverUser:
            TransportCounters::get().refusedOverUid();
            break;
        case ConnectionTable::Admission::kOverProcess:
            TransportCounters::get().refusedOverProcess();
            break;
    }
    // The text has two sides: reason goes to the log and told to the peer.
    const RefusalText text = refusalText(admission, limits, open);
    if (PeerLogLimits::get().refused.admit(logPeerOf(connection))) {
        ALOGW("%s: refusing a connection from pid %d (uid %u): %s",
              connection.listener->name.c_str(), connection.pid, connection.uid,
              text.reason.c_str());
    }
    sendRefusal(connection.socket.get(), text.told);
}

bool ConnectionAdmission::refuseForLackOfFds(Listener* listener) {
    std::lock_guard<std::mutex> guard(mSpareLock);
    // A lost spare is not reopened here: later calls also return false until start() opens one.
    if (mSpareFd < 0) return false;
    // Gives up one slot for accept4() to use. Another thread may take it first, in which case
    // accept4() can fail and only the reopening below is tried.
    mSpareFd.reset();
    unique_fd socket(accept4(listener->socket, nullptr, nullptr, SOCK_CLOEXEC));
    if (socket >= 0) {
        PeerCredentials peer;
        socketPeer(socket, &peer);
        const zylvndhal::posix::LogPeer about{static_cast<uint64_t>(peer.pid), peer.pid, peer.uid};
        if (PeerLogLimits::get().refused.admit(about)) {
            ALOGW("%s: refusing a connection from pid %d (uid %u): the service is out of file "
                  "descriptors",
                  listener->name.c_str(), peer.pid, peer.uid);
        }
        // Closed before the reopening: at the limit, open() would otherwise find no free slot.
        socket.reset();
    }
    mSpareFd.reset(open("/dev/null", O_RDONLY | O_CLOEXEC));
    // Tells whether the spare is back, not whether a connection was accepted.
    return mSpareFd >= 0;
}

}  // namespace android::hardware::details
