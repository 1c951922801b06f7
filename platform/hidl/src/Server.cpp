// The serving side: every connection of the process in one epoll set,
// waited on by the pool of configureRpcThreadpool() threads. A thread takes
// one event and serves it (ConnectionLoop.h): it reads what the connection
// has, runs the call itself when a frame is whole and may keep the
// connection for the next; a reply the peer cannot take at once waits on its
// connection (ReplyWait.h), a frame without budget among the parked
// (ParkedConnections.h). One more thread accepts connections
// (ConnectionAdmission.h), resting a moment while a uid connects faster than
// its share (AcceptPacing.h), and sweeps for late frames (Sweep.h), so that
// limits and deadlines hold while every pool thread is in a call; the stop
// wakes them all (StopEvent.h). Here: the epoll loop, and the wiring.

#include <hidl/HidlTransportSupport.h>
#include <hidl/SocketTransport.h>
#include <log/log.h>
#include <posix/SteadyClock.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "server/Connection.h"
#include "server/PeerLogLimits.h"
#include "server/Transport.h"
#include "server/TransportCounters.h"

namespace android::hardware::details {

using ::android::base::unique_fd;
using ::android::hidl::base::V1_0::IBase;

namespace {

// Connections taken from the backlog per event of a listener.
constexpr int kAcceptBatch = 64;

}  // namespace

Transport::Transport() {
    TransportCounters::get().watch(&mBudget, mConnectionSet.parkedCount());
}

void Transport::configure(size_t threads) {
    std::lock_guard<std::mutex> guard(mLock);
    mThreads = std::max<size_t>(threads, 1);
    if (mStarted && mWorkers.size() < mThreads) addWorkersLocked(mThreads - mWorkers.size());
}

bool Transport::addWorkersLocked(size_t count) {
    for (size_t i = 0; i < count; ++i) {
        try {
            mWorkers.emplace_back([this] { work(&mEpoll); });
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
        mAdmission.start(serverLimits());
        if (!mSweep.startTimer() ||
            !mEpoll.arm(EPOLL_CTL_ADD, mStop.fd(), mStop.watched(), EPOLLIN) ||
            !mControlEpoll.arm(EPOLL_CTL_ADD, mStop.fd(), mStop.watched(), EPOLLIN) ||
            !mControlEpoll.arm(EPOLL_CTL_ADD, mSweep.timerFd(), mSweep.watched())) {
            const int errnum = errno;
            ALOGE("cannot start serving: epoll: %s", std::strerror(errnum));
            mEpoll.remove(mStop.fd());
            mControlEpoll.remove(mStop.fd());
            mControlEpoll.remove(mSweep.timerFd());
            return false;
        }
        mWatching = true;
    }
    if (!mControl.joinable()) {
        try {
            mControl = std::thread([this] { work(&mControlEpoll); });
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
    if (mStop.fd() < 0 || mEpoll.fd() < 0 || mControlEpoll.fd() < 0 || mSweep.timerFd() < 0) {
        // Without them a served instance could never be stopped.
        ALOGE("cannot serve %s/%s: the transport could not make its stop event, epoll sets and "
              "timer (eventfd, epoll_create1, timerfd_create)",
              fqName, instance.c_str());
        return NO_MEMORY;
    }
    auto listener = std::make_unique<Listener>();
    const status_t status = listener->open(object, fqName, instance, dispatcher);
    if (status != OK) return status;

    if (mIdleExit.enabled() && !listener->inherited()) {
        // Its backlog would close with it: a client connecting during the exit would be lost.
        ALOGW("%s: not ending when idle: its socket %s was not handed down by the service manager",
              listener->name.c_str(), listener->path().c_str());
        mIdleExit.setAfterMs(0);
    }
    std::lock_guard<std::mutex> guard(mLock);
    if (mStop.stopping()) return INVALID_OPERATION;
    if (!mStarted && !startLocked()) return NO_MEMORY;
    if (!mControlEpoll.arm(EPOLL_CTL_ADD, listener->socket, listener.get())) {
        const int errnum = errno;
        ALOGE("cannot serve %s: epoll: %s", listener->name.c_str(), std::strerror(errnum));
        return -errnum;
    }
    ALOGI("serving %s on %s", listener->name.c_str(), listener->path().c_str());
    mListeners.push_back(std::move(listener));
    return OK;
}

void Transport::work(EpollSet* set) {
    // Only the accepting thread sweeps, and without the timer on a timeout.
    const bool control = set == &mControlEpoll;
    for (;;) {
        Watched* watched = nullptr;
        bool forPacing = false;
        const int ready = set->wait(control ? controlWaitMs(&forPacing) : -1, &watched);
        if (mStop.stopping()) return;
        if (control) rearmRested();
        if (ready < 0) {
            const int errnum = errno;
            if (errnum == EINTR) continue;
            ALOGE("a serving thread stops: epoll_wait: %s", std::strerror(errnum));
            return;
        }
        if (ready == 0) {
            if (control && !forPacing && mSweep.dueOnTimeout()) onSweep();
            continue;
        }
        while (watched != nullptr) {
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
            return mConnectionLoop.serve(static_cast<Connection*>(watched));
        case Watched::Kind::kSweep:
            onSweep();
            return nullptr;
        case Watched::Kind::kStop:
            break;
    }
    return nullptr;
}

int Transport::controlWaitMs(bool* forPacing) {
    const int sweep = mSweep.waitMs();
    const int pacing = mPacing.waitMs(zylvndhal::posix::steadyNowNs());
    *forPacing = pacing >= 0 && (sweep < 0 || pacing < sweep);
    return *forPacing ? pacing : sweep;
}

void Transport::rearmRested() {
    for (Listener* listener : mPacing.takeRested(zylvndhal::posix::steadyNowNs())) {
        rearmListener(listener);
    }
}

void Transport::onListener(Listener* listener) {
    const int64_t startNs = zylvndhal::posix::steadyNowNs();
    bool overRate = false;
    for (int i = 0; i < kAcceptBatch; ++i) {
        unique_fd socket(accept4(listener->socket, nullptr, nullptr, SOCK_CLOEXEC));
        if (socket >= 0) {
            overRate = admit(listener, std::move(socket)) || overRate;
            continue;
        }
        const int errnum = errno;
        if (errnum == EAGAIN || errnum == EWOULDBLOCK) break;
        if (errnum == EINTR || errnum == ECONNABORTED) continue;
        if ((errnum == EMFILE || errnum == ENFILE) && mAdmission.refuseForLackOfFds(listener))
            continue;
        // Out of fds or memory: the listener rests until the next sweep
        // instead of spinning on a backlog it cannot take.
        if (PeerLogLimits::get().acceptFailed.admit({})) {
            ALOGE("%s: accept failed: %s; accepting again in %lld ms", listener->name.c_str(),
                  std::strerror(errnum), static_cast<long long>(kSweepIntervalMs));
        }
        mSweep.pause(listener);
        return;
    }
    // The uid over its share goes on waiting in the backlog, not on this thread.
    if (overRate) {
        const int64_t nowNs = zylvndhal::posix::steadyNowNs();
        mPacing.rest(listener, nowNs, nowNs - startNs);
        return;
    }
    rearmListener(listener);
}

void Transport::rearmListener(Listener* listener) {
    if (mControlEpoll.arm(EPOLL_CTL_MOD, listener->socket, listener)) return;
    const int errnum = errno;
    ALOGE("%s: epoll: %s; accepting again in %lld ms", listener->name.c_str(),
          std::strerror(errnum), static_cast<long long>(kSweepIntervalMs));
    mSweep.pause(listener);
}

bool Transport::admit(Listener* listener, unique_fd socket) {
    const ConnectionAdmission::Admitted admitted = mAdmission.admit(listener, std::move(socket));
    Connection* added = admitted.connection;
    if (added == nullptr) return admitted.overRate;
    if (!mEpoll.arm(EPOLL_CTL_ADD, added->socket, added)) {
        const int errnum = errno;
        ALOGE("%s: closing a connection from pid %d: epoll: %s", listener->name.c_str(), added->pid,
              std::strerror(errnum));
        mConnectionSet.close(added);
        return false;
    }
    mIdleExit.connected();
    return false;
}

void Transport::onSweep() {
    mSweep.cutLate(&mConnections, mBudget);
    PeerLogLimits::get().flush();
    mConnectionSet.resumeParked();
    if (mIdleExit.ended()) return;
    if (mIdleExit.due(zylvndhal::posix::steadyNowNs(),
                      TransportCounters::get().snapshot().connectionsOpen)) {
        endForIdleness();
        return;
    }
    for (Listener* listener : mSweep.takePaused()) rearmListener(listener);
    const bool armed = mControlEpoll.arm(EPOLL_CTL_MOD, mSweep.timerFd(), mSweep.watched());
    mSweep.rearmed(armed, armed ? 0 : errno);
}

// On the accepting thread, which alone accepts: once the listeners are out
// of its set, the count of connections can only fall.
void Transport::endForIdleness() {
    {
        std::lock_guard<std::mutex> guard(mLock);
        for (const auto& listener : mListeners) mControlEpoll.remove(listener->socket.get());
    }
    mSweep.takePaused();
    mPacing.takeAll();
    ALOGI("no client for %lld ms: ending; clients connecting now wait for the next start",
          static_cast<long long>(mIdleExit.afterMs()));
    mStop.ask();
}

void Transport::join() {
    // Asked after an idle end: stopped from here, as shutdown() joins the transport's threads.
    while (mStop.wait() == StopEvent::Waited::kAsked) shutdown();
}

void Transport::shutdown() {
    std::vector<std::unique_ptr<Listener>> listeners;
    std::vector<std::thread> workers;
    std::thread control;
    {
        std::lock_guard<std::mutex> guard(mLock);
        if (!mStop.begin()) return;
        listeners.swap(mListeners);
        workers.swap(mWorkers);
        control.swap(mControl);
    }
    mStop.signal();
    // Calls in progress end; connections that wait for one see the end now.
    mConnections.shutdownAll();
    if (control.joinable()) control.join();
    // The accepting thread's own, now that it has ended.
    mPacing.takeAll();
    for (std::thread& worker : workers) worker.join();
    mConnectionSet.clearParked();
    mConnections.takeAll().clear();
    for (auto& listener : listeners) {
        listener->close();
        ALOGI("stopped serving %s", listener->name.c_str());
    }
    // The served objects go before join() returns, while the process is whole.
    listeners.clear();
    mStop.finish();
}

status_t registerService(const sp<IBase>& object, const char* fqName, const std::string& instance,
                         Dispatcher dispatcher) {
    if (object == nullptr) return BAD_VALUE;
    return Transport::get().publish(object, fqName, instance, dispatcher);
}

void shutdownRpcThreadpool() {
    Transport::get().shutdown();
}

void setExitWhenIdle(int64_t idleMs) {
    Transport::get().setExitWhenIdle(idleMs);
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
