// The serving side: every connection of the process in one epoll set,
// waited on by the pool of configureRpcThreadpool() threads. A thread takes
// one event, reads what the connection has, and runs the call itself when a
// frame is whole; after the reply it keeps the connection while no other
// needs the thread: it waits a moment for the next frame (spinning first,
// ReceiveSpin.h) while another thread waits on the set, and otherwise serves on only what has
// arrived and only while no other connection is ready. A busy client's calls so skip the shared
// set; a connection idle for longer costs no thread. A reply the peer cannot take at once waits on
// its connection, not on a thread: the set finishes it as the peer reads, and reads the connection
// again only then. One more thread accepts connections and looks for late frames, so that limits
// and deadlines hold while every pool thread is in a call.

#include <fcntl.h>
#include <hidl/HidlTransportSupport.h>
#include <hidl/SocketTransport.h>
#include <hidl/transport/FrameIo.h>
#include <hidl/transport/Server.h>
#include <hwbinder/IPCThreadState.h>
#include <log/log.h>
#include <posix/NoDestructor.h>
#include <posix/SteadyClock.h>
#include <posix/ThreadAnnotations.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "SocketTrust.h"
#include "frame/FrameBudget.h"
#include "server/Connection.h"
#include "server/ConnectionTable.h"
#include "server/LingerTimeout.h"
#include "server/Listener.h"
#include "server/PeerLogLimits.h"
#include "server/PeerProcess.h"
#include "server/Refusal.h"
#include "server/SweepSchedule.h"
#include "server/TransportCounters.h"
#include "server/Watched.h"

namespace android::hardware::details {

namespace {

using ::android::base::unique_fd;
using ::android::hidl::base::V1_0::IBase;

// How often late frames are looked for, and paused listeners resumed.
constexpr int64_t kSweepIntervalMs = 250;
// Connections taken from the backlog per event of a listener.
constexpr int kAcceptBatch = 64;
// After its reply a thread waits this long on the same connection for its
// next frame (a busy client is served without a trip through the epoll set),
// while another thread still waits on the set for everyone else.
constexpr int64_t kLingerUs = 2000;

using zylvndhal::posix::steadyNowNs;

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

class Transport {
  public:
    static Transport& get() {
        // Never destroyed: serving threads may outlive main().
        static zylvndhal::posix::NoDestructor<Transport> instance;
        return *instance;
    }

    void configure(size_t threads);
    status_t publish(const sp<IBase>& object, const char* fqName, const std::string& instance,
                     Dispatcher dispatcher);
    void join();
    void shutdown();

  private:
    friend class zylvndhal::posix::NoDestructor<Transport>;
    Transport();

    bool startLocked() REQUIRES(mLock);
    bool addWorkersLocked(size_t count) REQUIRES(mLock);
    void work(int epoll, std::atomic<size_t>* waiting);
    bool arm(int op, int fd, Watched* watched, uint32_t events = EPOLLIN | EPOLLONESHOT) {
        return armIn(mEpoll, op, fd, watched, events);
    }
    bool armControl(int op, int fd, Watched* watched, uint32_t events = EPOLLIN | EPOLLONESHOT) {
        return armIn(mControlEpoll, op, fd, watched, events);
    }
    static bool armIn(int epoll, int op, int fd, Watched* watched, uint32_t events);

    void onListener(Listener* listener);
    bool refuseForLackOfFds(Listener* listener) EXCLUDES(mSpareLock);
    void admit(Listener* listener, unique_fd socket);
    void refuse(const Connection& connection, ConnectionTable::Admission admission,
                const ServerLimits& limits, size_t open);
    void pauseListener(Listener* listener) EXCLUDES(mLock);
    /** Back in the control set, or paused until the next sweep when epoll refuses. */
    void rearmListener(Listener* listener) EXCLUDES(mLock);

    enum class Served { kReplied, kReplyWaits, kFailed };

    /** Serves one event; returns an event it took from the set meanwhile, if any. */
    Watched* dispatch(Watched* watched);
    Watched* onConnection(Connection* connection);
    Watched* takeReadyEvent();
    ReceiveStep receiveNext(Connection* connection, ReadMode mode, IoError* error);
    Served serveCall(Connection* connection);
    bool sendOnReply(Connection* connection);
    void awaitReply(Connection* connection);
    void logReplyFailure(Connection& connection, const IoError& error);
    void closeConnection(Connection* connection);
    void logCut(Connection& connection, const IoError& error);
    void park(Connection* connection) EXCLUDES(mParkLock);
    void resumeParked() EXCLUDES(mParkLock);
    /** Arms a connection whose frame was given the budget it waited for. */
    void rearmResumed(Connection* connection);

    void onSweep();

    std::mutex mLock;
    std::condition_variable mChanged;
    std::vector<std::unique_ptr<Listener>> mListeners GUARDED_BY(mLock);
    std::vector<Listener*> mPausedListeners GUARDED_BY(mLock);
    // The pool and the accepting thread: started by publish() and
    // configure(), stopped and joined by shutdown().
    std::vector<std::thread> mWorkers GUARDED_BY(mLock);
    std::thread mControl GUARDED_BY(mLock);
    size_t mThreads GUARDED_BY(mLock) = 1;
    // The stop event and the sweep timer are in the epoll sets.
    bool mWatching GUARDED_BY(mLock) = false;
    bool mStarted GUARDED_BY(mLock) = false;
    bool mStopped GUARDED_BY(mLock) = false;
    std::atomic<bool> mStopping{false};
    // Pool threads in epoll_wait on the connections' set.
    std::atomic<size_t> mWaiting{0};
    std::atomic<size_t> mControlWaiting{0};

    unique_fd mStopEvent;
    unique_fd mEpoll;         // connections
    unique_fd mControlEpoll;  // listeners and the sweep
    unique_fd mSweepTimer;
    Watched mStopWatch{Watched::Kind::kStop};
    Watched mSweepWatch{Watched::Kind::kSweep};
    SweepSchedule mSweepSchedule{kSweepIntervalMs};

    // Kept free so that a connection can still be accepted and closed when
    // the process is out of fds: its caller learns at once.
    std::mutex mSpareLock;
    unique_fd mSpareFd GUARDED_BY(mSpareLock);

    FrameBudget mBudget{ServerLimits().frameBudgetBytes};
    ConnectionTable mConnections;
    std::mutex mParkLock;
    std::list<Connection*> mParked GUARDED_BY(mParkLock);
    std::atomic<size_t> mParkedCount{0};
};

Transport::Transport()
    : mStopEvent(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      mEpoll(epoll_create1(EPOLL_CLOEXEC)),
      mControlEpoll(epoll_create1(EPOLL_CLOEXEC)),
      mSweepTimer(timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK)) {
    TransportCounters::get().watch(&mBudget, &mParkedCount);
}

void Transport::configure(size_t threads) {
    std::lock_guard<std::mutex> guard(mLock);
    mThreads = std::max<size_t>(threads, 1);
    if (mStarted && mWorkers.size() < mThreads) addWorkersLocked(mThreads - mWorkers.size());
}

bool Transport::armIn(int epoll, int op, int fd, Watched* watched, uint32_t events) {
    epoll_event event = {};
    event.events = events;
    event.data.ptr = watched;
    std::lock_guard<std::mutex> handOff(watched->handOffLock());
    return epoll_ctl(epoll, op, fd, &event) == 0;
}

bool Transport::addWorkersLocked(size_t count) {
    for (size_t i = 0; i < count; ++i) {
        try {
            mWorkers.emplace_back([this] { work(mEpoll, &mWaiting); });
        } catch (const std::system_error& e) {
            ALOGE("cannot start a serving thread: %s", e.what());
            return false;
        }
    }
    return true;
}

bool Transport::startLocked() {
    // Each step once, so that a publish after a failed start picks up where it stopped.
    if (!mWatching) {
        reportFdLimit(serverLimits());
        {
            std::lock_guard<std::mutex> spare(mSpareLock);
            mSpareFd.reset(open("/dev/null", O_RDONLY | O_CLOEXEC));
        }
        const itimerspec sweep = {{0, kSweepIntervalMs * 1000000}, {0, kSweepIntervalMs * 1000000}};
        if (timerfd_settime(mSweepTimer, 0, &sweep, nullptr) != 0 ||
            !arm(EPOLL_CTL_ADD, mStopEvent, &mStopWatch, EPOLLIN) ||
            !armControl(EPOLL_CTL_ADD, mStopEvent, &mStopWatch, EPOLLIN) ||
            !armControl(EPOLL_CTL_ADD, mSweepTimer, &mSweepWatch)) {
            const int errnum = errno;
            ALOGE("cannot start serving: epoll: %s", std::strerror(errnum));
            epoll_ctl(mEpoll, EPOLL_CTL_DEL, mStopEvent, nullptr);
            epoll_ctl(mControlEpoll, EPOLL_CTL_DEL, mStopEvent, nullptr);
            epoll_ctl(mControlEpoll, EPOLL_CTL_DEL, mSweepTimer, nullptr);
            return false;
        }
        mWatching = true;
    }
    if (!mControl.joinable()) {
        try {
            mControl = std::thread([this] { work(mControlEpoll, &mControlWaiting); });
        } catch (const std::system_error& e) {
            ALOGE("cannot start the accepting thread: %s", e.what());
            return false;
        }
    }
    if (mWorkers.size() < mThreads) addWorkersLocked(mThreads - mWorkers.size());
    if (mWorkers.empty()) return false;
    mStarted = true;
    return true;
}

status_t Transport::publish(const sp<IBase>& object, const char* fqName,
                            const std::string& instance, Dispatcher dispatcher) {
    if (mStopEvent < 0 || mEpoll < 0 || mControlEpoll < 0 || mSweepTimer < 0) {
        // Without them a served instance could never be stopped.
        ALOGE("cannot serve %s/%s: the transport could not make its stop event, epoll sets and "
              "timer (eventfd, epoll_create1, timerfd_create)",
              fqName, instance.c_str());
        return NO_MEMORY;
    }
    auto listener = std::make_unique<Listener>();
    const status_t status = listener->open(object, fqName, instance, dispatcher);
    if (status != OK) return status;

    std::lock_guard<std::mutex> guard(mLock);
    if (mStopping) return INVALID_OPERATION;
    if (!mStarted && !startLocked()) return NO_MEMORY;
    if (!armControl(EPOLL_CTL_ADD, listener->socket, listener.get())) {
        const int errnum = errno;
        ALOGE("cannot serve %s: epoll: %s", listener->name.c_str(), std::strerror(errnum));
        return -errnum;
    }
    ALOGI("serving %s on %s", listener->name.c_str(), listener->path().c_str());
    mListeners.push_back(std::move(listener));
    return OK;
}

void Transport::work(int epoll, std::atomic<size_t>* waiting) {
    for (;;) {
        epoll_event event = {};
        waiting->fetch_add(1, std::memory_order_relaxed);
        // Only the accepting thread sweeps, and without the timer on a timeout.
        const bool control = epoll == mControlEpoll.get();
        const int ready = epoll_wait(epoll, &event, 1, control ? mSweepSchedule.waitMs() : -1);
        waiting->fetch_sub(1, std::memory_order_relaxed);
        if (mStopping.load(std::memory_order_acquire)) return;
        if (ready < 0) {
            const int errnum = errno;
            if (errnum == EINTR) continue;
            ALOGE("a serving thread stops: epoll_wait: %s", std::strerror(errnum));
            return;
        }
        if (ready == 0) {
            if (control && mSweepSchedule.sweepOnTimeout()) onSweep();
            continue;
        }
        for (auto* watched = static_cast<Watched*>(event.data.ptr); watched != nullptr;) {
            if (watched->kind == Watched::Kind::kStop) return;
            watched = dispatch(watched);
        }
    }
}

Watched* Transport::dispatch(Watched* watched) {
    watched->takeOver();
    switch (watched->kind) {
        case Watched::Kind::kListener:
            onListener(static_cast<Listener*>(watched));
            return nullptr;
        case Watched::Kind::kConnection:
            return onConnection(static_cast<Connection*>(watched));
        case Watched::Kind::kSweep:
            onSweep();
            return nullptr;
        case Watched::Kind::kStop:
            break;
    }
    return nullptr;
}

// With no thread waiting on the set, whether another connection is ready:
// its event, taken without waiting, is then this thread's to serve.
Watched* Transport::takeReadyEvent() {
    epoll_event event = {};
    if (epoll_wait(mEpoll, &event, 1, 0) != 1) return nullptr;
    return static_cast<Watched*>(event.data.ptr);
}

void Transport::onListener(Listener* listener) {
    for (int i = 0; i < kAcceptBatch; ++i) {
        unique_fd socket(accept4(listener->socket, nullptr, nullptr, SOCK_CLOEXEC));
        if (socket >= 0) {
            admit(listener, std::move(socket));
            continue;
        }
        const int errnum = errno;
        if (errnum == EAGAIN || errnum == EWOULDBLOCK) break;
        if (errnum == EINTR || errnum == ECONNABORTED) continue;
        if ((errnum == EMFILE || errnum == ENFILE) && refuseForLackOfFds(listener)) continue;
        // Out of fds or memory: the listener rests until the next sweep
        // instead of spinning on a backlog it cannot take.
        if (PeerLogLimits::get().acceptFailed.admit({})) {
            ALOGE("%s: accept failed: %s; accepting again in %lld ms", listener->name.c_str(),
                  std::strerror(errnum), static_cast<long long>(kSweepIntervalMs));
        }
        pauseListener(listener);
        return;
    }
    rearmListener(listener);
}

void Transport::rearmListener(Listener* listener) {
    if (armControl(EPOLL_CTL_MOD, listener->socket, listener)) return;
    const int errnum = errno;
    ALOGE("%s: epoll: %s; accepting again in %lld ms", listener->name.c_str(),
          std::strerror(errnum), static_cast<long long>(kSweepIntervalMs));
    pauseListener(listener);
}

bool Transport::refuseForLackOfFds(Listener* listener) {
    std::lock_guard<std::mutex> guard(mSpareLock);
    if (mSpareFd < 0) return false;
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
        socket.reset();
    }
    mSpareFd.reset(open("/dev/null", O_RDONLY | O_CLOEXEC));
    return mSpareFd >= 0;
}

void Transport::pauseListener(Listener* listener) {
    std::lock_guard<std::mutex> guard(mLock);
    mPausedListeners.push_back(listener);
}

void Transport::admit(Listener* listener, unique_fd socket) {
    PeerProcess peer;
    if (!readPeerProcess(socket, &peer)) {
        const int errnum = errno;
        ALOGE("%s: closing a connection: SO_PEERCRED: %s", listener->name.c_str(),
              std::strerror(errnum));
        return;
    }
    const ServerLimits limits = serverLimits();
    mBudget.setLimit(limits.frameBudgetBytes);
    mBudget.setShares(limits.largeFrameSharePerProcessPercent, limits.largeFrameSharePerUidPercent);
    const bool lingers = boundLinger(socket, kLingerUs, listener->name);

    const int fd = socket.get();
    const pid_t pid = peer.credentials.pid;
    auto connection =
            std::make_unique<Connection>(std::move(socket), std::move(peer), listener, &mBudget);
    Connection* added = connection.get();
    added->lingers = lingers;
    size_t open = 0;
    const ConnectionTable::Admission admission = mConnections.add(&connection, limits, &open);
    if (admission != ConnectionTable::Admission::kAdmitted) {
        refuse(*connection, admission, limits, open);
        return;
    }
    if (!arm(EPOLL_CTL_ADD, fd, added)) {
        const int errnum = errno;
        ALOGE("%s: closing a connection from pid %d: epoll: %s", listener->name.c_str(), pid,
              std::strerror(errnum));
        closeConnection(added);
    }
}

void Transport::refuse(const Connection& connection, ConnectionTable::Admission admission,
                       const ServerLimits& limits, size_t open) {
    std::string reason;
    std::string told;
    switch (admission) {
        case ConnectionTable::Admission::kAdmitted:
            return;
        case ConnectionTable::Admission::kOverTotal:
            TransportCounters::get().refusedOverTotal();
            reason = std::to_string(open) + " connections are open, the limit";
            told = std::to_string(limits.maxConnections) + " connections in all";
            break;
        case ConnectionTable::Admission::kOverUser:
            TransportCounters::get().refusedOverUid();
            reason = "that user has " + std::to_string(open) +
                     " connections open, the limit per user";
            told = std::to_string(limits.maxConnectionsPerUid) + " connections from this user";
            break;
        case ConnectionTable::Admission::kOverProcess:
            TransportCounters::get().refusedOverProcess();
            reason = "that process has " + std::to_string(open) +
                     " connections open, the limit per process";
            told = std::to_string(limits.maxConnectionsPerProcess) +
                   " connections from this process";
            break;
    }
    if (PeerLogLimits::get().refused.admit(logPeerOf(connection))) {
        ALOGW("%s: refusing a connection from pid %d (uid %u): %s",
              connection.listener->name.c_str(), connection.pid, connection.uid, reason.c_str());
    }
    sendRefusal(connection.socket.get(), told);
}

Watched* Transport::onConnection(Connection* connection) {
    // Woken for the rest of its reply: nothing is read before it has gone.
    if (connection->reply.pending() && !sendOnReply(connection)) return nullptr;
    ReadMode mode = ReadMode::kNonBlocking;
    Watched* taken = nullptr;
    while (taken == nullptr) {
        IoError error;
        const ReceiveStep step = receiveNext(connection, mode, &error);
        connection->slowSinceNs.store(connection->frames.slowSinceNs(), std::memory_order_relaxed);
        switch (step) {
            case ReceiveStep::kFrame:
                connection->deadlineNs.store(0, std::memory_order_relaxed);
                switch (serveCall(connection)) {
                    case Served::kReplied:
                        break;
                    case Served::kReplyWaits:
                        awaitReply(connection);
                        return nullptr;
                    case Served::kFailed:
                        closeConnection(connection);
                        return nullptr;
                }
                // A peer that sent on before its reply: what it sent is here already.
                if (connection->frames.hasBufferedBytes()) {
                    mode = ReadMode::kNonBlocking;
                    continue;
                }
                // Wait for the next frame here (SO_RCVTIMEO bounds it) only
                // while another thread waits on the set for the others.
                if (connection->lingers && mWaiting.load(std::memory_order_relaxed) > 0) {
                    mode = ReadMode::kBlockBetweenFrames;
                    continue;
                }
                // Nobody watches the set: a ready connection has its turn
                // first, else a next frame already here is served at once.
                taken = takeReadyEvent();
                mode = ReadMode::kNonBlocking;
                continue;
            case ReceiveStep::kWouldBlock:
                connection->deadlineNs.store(connection->frames.deadlineNs(),
                                             std::memory_order_relaxed);
                // The wait held budget for a read: a parked frame may fit now.
                if (mode == ReadMode::kBlockBetweenFrames) resumeParked();
                break;
            case ReceiveStep::kNeedBudget:
                connection->deadlineNs.store(0, std::memory_order_relaxed);
                connection->frames.releaseIdleMemory();
                park(connection);
                return nullptr;
            case ReceiveStep::kClosed:
                closeConnection(connection);
                return nullptr;
            case ReceiveStep::kError:
                logCut(*connection, error);
                closeConnection(connection);
                return nullptr;
        }
        break;
    }
    // Idle now, as far as this thread can tell: what it kept for the next call goes.
    connection->frames.releaseIdleMemory();
    if (!arm(EPOLL_CTL_MOD, connection->socket, connection)) {
        const int errnum = errno;
        ALOGE("%s: closing a connection from pid %d: epoll: %s", connection->listener->name.c_str(),
              connection->pid, std::strerror(errnum));
        closeConnection(connection);
    }
    return taken;
}

// A lingering thread spins a moment before it blocks: a client that calls in
// a loop is answered without a wake-up on either side.
ReceiveStep Transport::receiveNext(Connection* connection, ReadMode mode, IoError* error) {
    ReceiveSpin* spin =
            mode == ReadMode::kBlockBetweenFrames ? &connection->nextFrameSpin : nullptr;
    return ReceiveSpin::receiveAfter(spin, connection->frames, connection->socket, mode, error);
}

bool Transport::sendOnReply(Connection* connection) {
    IoError error;
    switch (connection->reply.resume(connection->socket, &error)) {
        case PendingReply::Progress::kSent:
            connection->replyDeadlineNs.store(0, std::memory_order_relaxed);
            // A next frame sent before the reply was taken was not read meanwhile.
            connection->frames.restartClock();
            // What the reply held is free for parked frames.
            resumeParked();
            return true;
        case PendingReply::Progress::kBlocked:
            awaitReply(connection);
            return false;
        case PendingReply::Progress::kFailed:
            logReplyFailure(*connection, error);
            closeConnection(connection);
            return false;
    }
    return false;
}

void Transport::awaitReply(Connection* connection) {
    // A peer that does not take its reply is not busy: nothing is kept for its next call.
    connection->frames.releaseIdleMemory();
    if (connection->replyDeadlineNs.load(std::memory_order_relaxed) == 0) {
        const int64_t deadlineMs = frameDeadlineMs(connection->reply.totalBytes());
        connection->replyDeadlineNs.store(steadyNowNs() + deadlineMs * 1000000,
                                          std::memory_order_relaxed);
    }
    // Writable only: the peer's next calls wait in its socket until it reads.
    if (!arm(EPOLL_CTL_MOD, connection->socket, connection, EPOLLOUT | EPOLLONESHOT)) {
        const int errnum = errno;
        ALOGE("%s: closing a connection from pid %d: epoll: %s", connection->listener->name.c_str(),
              connection->pid, std::strerror(errnum));
        closeConnection(connection);
    }
}

void Transport::logReplyFailure(Connection& connection, const IoError& error) {
    // The sweep said why it cut the connection.
    if (connection.cut.load() || !PeerLogLimits::get().leftEarly.admit(logPeerOf(connection))) return;
    ALOGI("%s: the client left before its reply: %s", connection.listener->name.c_str(),
          error.text.c_str());
}

void Transport::logCut(Connection& connection, const IoError& error) {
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

Transport::Served Transport::serveCall(Connection* connection) {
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
    resumeParked();
    switch (sent) {
        case PendingReply::Progress::kSent:
            return Served::kReplied;
        case PendingReply::Progress::kBlocked:
            return Served::kReplyWaits;
        case PendingReply::Progress::kFailed:
            break;
    }
    if (!resultsLost) TransportCounters::get().callFailed(code);
    logReplyFailure(*connection, ioError);
    return Served::kFailed;
}

void Transport::closeConnection(Connection* connection) {
    std::unique_ptr<Connection> owned = mConnections.remove(connection);
    if (owned != nullptr) epoll_ctl(mEpoll, EPOLL_CTL_DEL, owned->socket.get(), nullptr);
    // Frees what its frame held and gives the budget back.
    owned.reset();
    resumeParked();
}

void Transport::park(Connection* connection) {
    std::lock_guard<std::mutex> guard(mParkLock);
    // Budget given back since the connection asked is not missed.
    if (!connection->cut.load() && connection->frames.retryBudget()) {
        rearmResumed(connection);
        return;
    }
    mParked.push_back(connection);
    mParkedCount.store(mParked.size(), std::memory_order_release);
    TransportCounters::get().frameParked();
}

void Transport::rearmResumed(Connection* connection) {
    uint32_t events = EPOLLIN | EPOLLONESHOT;
    if (connection->frames.awaitsNoBytes()) {
        // Its frame is whole and no byte may come to wake it: writable is
        // at once. A peer that lets even that wait is cut by the deadline.
        events |= EPOLLOUT;
        connection->deadlineNs.store(connection->frames.deadlineNs(), std::memory_order_relaxed);
    }
    if (!arm(EPOLL_CTL_MOD, connection->socket, connection, events)) {
        ::shutdown(connection->socket.get(), SHUT_RDWR);
    }
}

void Transport::resumeParked() {
    if (mParkedCount.load(std::memory_order_acquire) == 0) return;
    std::vector<Connection*> resumed;
    std::vector<Connection*> cut;
    {
        std::lock_guard<std::mutex> guard(mParkLock);
        for (auto it = mParked.begin(); it != mParked.end();) {
            // The sweep cut it for holding budget too slowly: nobody reads it to see that.
            if ((*it)->cut.load()) {
                cut.push_back(*it);
                it = mParked.erase(it);
            } else if ((*it)->frames.retryBudget()) {
                resumed.push_back(*it);
                it = mParked.erase(it);
            } else {
                ++it;
            }
        }
        mParkedCount.store(mParked.size(), std::memory_order_release);
    }
    // Armed again, each reads on where it stopped.
    for (Connection* connection : resumed) rearmResumed(connection);
    for (Connection* connection : cut) closeConnection(connection);
}

void Transport::onSweep() {
    uint64_t ticks = 0;
    if (read(mSweepTimer, &ticks, sizeof(ticks)) < 0 && errno != EAGAIN) {
        const int errnum = errno;
        ALOGE("sweep timer: %s", std::strerror(errnum));
    }
    mConnections.cutLate(steadyNowNs(), mBudget.contended());
    PeerLogLimits::get().flush();
    resumeParked();
    std::vector<Listener*> paused;
    {
        std::lock_guard<std::mutex> guard(mLock);
        paused.swap(mPausedListeners);
    }
    for (Listener* listener : paused) rearmListener(listener);
    const bool armed = armControl(EPOLL_CTL_MOD, mSweepTimer, &mSweepWatch);
    mSweepSchedule.rearmed(armed, armed ? 0 : errno);
}

void Transport::join() {
    std::unique_lock<std::mutex> guard(mLock);
    zylvndhal::posix::LockHeld held(mLock);
    while (!mStopped) mChanged.wait(guard);
}

void Transport::shutdown() {
    std::vector<std::unique_ptr<Listener>> listeners;
    std::vector<std::thread> workers;
    std::thread control;
    {
        std::lock_guard<std::mutex> guard(mLock);
        if (mStopping) return;
        mStopping = true;
        listeners.swap(mListeners);
        workers.swap(mWorkers);
        control.swap(mControl);
    }
    const uint64_t one = 1;
    if (write(mStopEvent, &one, sizeof(one)) != sizeof(one)) {
        const int errnum = errno;
        ALOGE("cannot stop the transport: %s", std::strerror(errnum));
    }
    // Calls in progress end; connections that wait for one see the end now.
    mConnections.shutdownAll();
    if (control.joinable()) control.join();
    for (std::thread& worker : workers) worker.join();
    {
        std::lock_guard<std::mutex> guard(mParkLock);
        mParked.clear();
        mParkedCount = 0;
    }
    mConnections.takeAll().clear();
    for (auto& listener : listeners) {
        listener->close();
        ALOGI("stopped serving %s", listener->name.c_str());
    }
    // The served objects go before join() returns, while the process is whole.
    listeners.clear();
    std::lock_guard<std::mutex> guard(mLock);
    mStopped = true;
    mChanged.notify_all();
}

}  // namespace

status_t registerService(const sp<IBase>& object, const char* fqName, const std::string& instance,
                         Dispatcher dispatcher) {
    if (object == nullptr) return BAD_VALUE;
    return Transport::get().publish(object, fqName, instance, dispatcher);
}

void shutdownRpcThreadpool() {
    Transport::get().shutdown();
}

}  // namespace android::hardware::details

namespace android::hardware {

void configureRpcThreadpool(size_t maxThreads, bool /*callerWillJoin*/) {
    details::Transport::get().configure(maxThreads);
}

void joinRpcThreadpool() {
    details::Transport::get().join();
}

}  // namespace android::hardware
