// The calling side: one channel per served instance in a process, its bounded
// set of connections, refusals, and the death watch.

#include <hidl/CallFailure.h>
#include <hidl/SocketTransport.h>
#include <hidl/transport/Client.h>
#include <hidl/transport/ClientConnect.h>
#include <hidl/transport/FrameIo.h>
#include <log/log.h>
#include <posix/NoDestructor.h>
#include <posix/ProcessFd.h>
#include <posix/SteadyClock.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>
#include <unordered_map>

#include "ReceiveSpin.h"
#include "SocketTrust.h"
#include "ThreadLeases.h"

namespace android::hardware::details {

namespace {

using ::android::base::unique_fd;
using ::android::hidl::base::V1_0::IBase;
using Clock = std::chrono::steady_clock;
using Connection = ClientChannel::Connection;
using zylvndhal::posix::steadyNowNs;

// How long a service that closed a connection may take to show that it ends.
constexpr int kEndingProcessMs = 100;

// This thread's leases: the connection of its last call on each channel,
// where a service thread may still be waiting for its next call.
thread_local ThreadLeases tLeases;

uint64_t nextChannelId() {
    static std::atomic<uint64_t> channels{0};
    return channels.fetch_add(1, std::memory_order_relaxed) + 1;
}

// The channels of this process by socket path; a channel leaves when its last
// proxy goes. A forked child starts without any: the connections it
// inherited are its parent's too.
class ChannelRegistry {
  public:
    // The lock is taken before fork() and let go on each side after it,
    // which the analysis cannot follow across the three handlers.
    ChannelRegistry() {
        pthread_atfork([]() NO_THREAD_SAFETY_ANALYSIS { registry().lock.lock(); },
                       []() NO_THREAD_SAFETY_ANALYSIS { registry().lock.unlock(); },
                       []() NO_THREAD_SAFETY_ANALYSIS {
                           registry().channels.clear();
                           registry().lock.unlock();
                       });
    }
    static ChannelRegistry& registry() {
        static zylvndhal::posix::NoDestructor<ChannelRegistry> channels;
        return *channels;
    }

    std::mutex lock;
    std::unordered_map<std::string, std::weak_ptr<ClientChannel>> channels GUARDED_BY(lock);
};

// The process that listens on the other end; 0 when unknown.
pid_t peerPid(int fd) {
    PeerCredentials peer;
    return socketPeer(fd, &peer) ? peer.pid : 0;
}

// Whether a call's reply is worth spinning for. The service's thread keeps
// spinning for a connection's next frame only while frames come within
// kWorthNs of its reply: on a connection idle for longer, the reply comes
// after a wake-up of the service and a spin would only add CPU time. A large
// request takes the service longer to read and store than a spin lasts.
ReceiveSpin* spinFor(Connection& connection, const WireWriter& arguments) {
    const bool busy = steadyNowNs() - connection.lastReplyNs <= ReceiveSpin::kWorthNs;
    const bool small = kFrameHeaderBytes + arguments.bytes().size() + arguments.outOfLineSize() <=
                       kSmallFrameBytes;
    return busy && small ? &connection.replySpin : nullptr;
}

}  // namespace

Status Reply::finish() {
    if (mReader->finish()) return Status::ok();
    return Status::fromStatusT(BAD_VALUE, ("malformed reply: " + mReader->error()).c_str());
}

std::shared_ptr<ClientChannel> ClientChannel::open(const char* fqName, const std::string& instance,
                                                   bool wait) {
    const std::string name = std::string(fqName) + "/" + instance;
    std::string error;
    const std::string path = socketPath(fqName, instance, &error);
    if (path.empty()) {
        ALOGE("cannot get %s: %s", name.c_str(), error.c_str());
        return nullptr;
    }
    // A connection first, as the service is now: it tells whether anything
    // serves there, and whether it is still the process a channel knows.
    ConnectResult first = wait ? waitAndConnect(path) : connectToService(path, connectDeadline());
    if (first.outcome != ConnectOutcome::kConnected) {
        // tryGetService of an instance that is not served is no failure.
        if (wait || !meansAbsent(first.outcome)) {
            ALOGE("cannot get %s: %s", name.c_str(), first.error.c_str());
        }
        return nullptr;
    }
    const pid_t servicePid = peerPid(first.fd);
    ChannelRegistry& channels = ChannelRegistry::registry();
    std::lock_guard<std::mutex> guard(channels.lock);
    std::weak_ptr<ClientChannel>& entry = channels.channels[path];
    if (std::shared_ptr<ClientChannel> known = entry.lock()) {
        if (known->adopt(&first.fd, servicePid)) return known;
    }
    auto channel = std::make_shared<ClientChannel>(name, path, std::move(first.fd));
    entry = channel;
    return channel;
}

ClientChannel::ClientChannel(std::string name, std::string path, unique_fd first)
    : mId(nextChannelId()),
      mName(std::move(name)),
      mPath(std::move(path)),
      mServicePid(peerPid(first.get())),
      mServiceProcess(zylvndhal::posix::openProcessFd(mServicePid)),
      mSlots(new Connection[kMaxConnections]) {
    mSlots[0].fd = std::move(first);
    mSlots[0].state.store(Connection::kFree, std::memory_order_relaxed);
    mOpen = 1;
}

ClientChannel::~ClientChannel() {
    // Wakes the watch's thread, which then finds the channel gone.
    if (mWatch != nullptr) ::shutdown(mWatch->get(), SHUT_RDWR);
}

// A connection made for open() joins a channel that still talks to the
// process that made it, while the bound has room; a channel of a lost or
// replaced service is left to its proxies.
bool ClientChannel::adopt(unique_fd* connection, pid_t servicePid) {
    std::lock_guard<std::mutex> guard(mLock);
    if (mDead || servicePid != mServicePid || mServicePid == 0) return false;
    if (mOpen + mConnecting < kMaxConnections) {
        for (size_t i = 0; i < kMaxConnections; ++i) {
            Connection& slot = mSlots[i];
            if (slot.state.load(std::memory_order_acquire) != Connection::kEmpty) continue;
            slot.fd = std::move(*connection);
            slot.broken = false;
            slot.state.store(Connection::kFree, std::memory_order_seq_cst);
            ++mOpen;
            mFreed.notify_one();
            break;
        }
    }
    connection->reset();
    return true;
}

size_t ClientChannel::connectionCount() {
    std::lock_guard<std::mutex> guard(mLock);
    return mOpen;
}

// Under mLock: a free connection, or with leasedToo one leased to a thread
// that is not calling now; null when there is none.
Connection* ClientChannel::takeIdle(bool leasedToo) {
    for (size_t i = 0; i < kMaxConnections; ++i) {
        Connection& slot = mSlots[i];
        uint64_t state = slot.state.load(std::memory_order_seq_cst);
        const bool idle = state == Connection::kFree || (leasedToo && state >= Connection::kLeased);
        if (idle && slot.state.compare_exchange_strong(state, Connection::kBusy,
                                                       std::memory_order_seq_cst)) {
            return &slot;
        }
    }
    return nullptr;
}

Connection* ClientChannel::reserve(bool reuseFirst, bool* connecting) {
    std::unique_lock<std::mutex> guard(mLock);
    zylvndhal::posix::LockHeld held(mLock);
    // Counted before looking: a connection given back after the look wakes this call.
    mWaiting.fetch_add(1, std::memory_order_seq_cst);
    Connection* taken = nullptr;
    for (;;) {
        if (mDead) break;
        if ((taken = takeIdle(reuseFirst)) != nullptr) break;
        if (mOpen + mConnecting < kMaxConnections) {
            // Room in the bound means an empty place: every other is counted.
            for (size_t i = 0; i < kMaxConnections && taken == nullptr; ++i) {
                if (mSlots[i].state.load(std::memory_order_acquire) == Connection::kEmpty) {
                    taken = &mSlots[i];
                }
            }
            if (taken != nullptr) {
                taken->state.store(Connection::kConnecting, std::memory_order_relaxed);
                ++mConnecting;
                *connecting = true;
                break;
            }
        }
        if ((taken = takeIdle(true)) != nullptr) break;
        mFreed.wait(guard);
    }
    mWaiting.fetch_sub(1, std::memory_order_seq_cst);
    return taken;
}

bool ClientChannel::endConnecting(Connection* connection, unique_fd made) {
    const bool connected = made >= 0;
    connection->fd = std::move(made);
    connection->broken = false;
    std::lock_guard<std::mutex> guard(mLock);
    --mConnecting;
    if (!connected || mDead) {
        connection->fd.reset();
        connection->state.store(Connection::kEmpty, std::memory_order_release);
        // Its place in the bound is another waiting call's to try.
        mFreed.notify_one();
        return false;
    }
    connection->state.store(Connection::kBusy, std::memory_order_relaxed);
    ++mOpen;
    return true;
}

// A thread without a lease, or whose connection was closed, takes an idle
// one before it makes one, as calls share a service's connections. One whose
// lease another thread took makes its own instead, while the bound allows:
// taking a third thread's would make that one take another's in turn.
Connection* ClientChannel::acquire(Status* failure) {
    const uint64_t holder = tLeases.holder();
    Connection* leased = tLeases.leaseOf(mId);
    uint64_t state = holder;
    if (leased != nullptr) {
        if (leased->state.compare_exchange_strong(state, Connection::kBusy,
                                                  std::memory_order_acquire)) {
            return leased;
        }
        // Taken by a thread that has ended since.
        if (state == Connection::kFree &&
            leased->state.compare_exchange_strong(state, Connection::kBusy,
                                                  std::memory_order_acquire)) {
            return leased;
        }
    }
    const bool reuseFirst =
            leased == nullptr || state == Connection::kEmpty || state == Connection::kConnecting;
    bool connecting = false;
    Connection* connection = reserve(reuseFirst, &connecting);
    if (connection == nullptr) {
        *failure = deadStatus();
        return nullptr;
    }
    tLeases.lease(*this, connection);
    if (!connecting) return connection;
    ConnectResult made = connectToService(mPath, connectDeadline());
    const bool connected = made.outcome == ConnectOutcome::kConnected;
    if (!endConnecting(connection, connected ? std::move(made.fd) : unique_fd())) {
        *failure = !connected ? connectFailed(made.errnum, made.error, meansAbsent(made.outcome))
                              : deadStatus();
        return nullptr;
    }
    return connection;
}

void ClientChannel::giveBack(Connection* connection) {
    if (connection->broken || mDead.load(std::memory_order_acquire)) {
        close(connection);
        return;
    }
    const uint64_t holder = tLeases.holder();
    connection->state.store(holder, std::memory_order_seq_cst);
    settleReturned(connection, holder);
}

// Lost meanwhile: lost() may have looked before the connection was back (both seq_cst).
void ClientChannel::settleReturned(Connection* connection, uint64_t expected) {
    if (mDead.load(std::memory_order_seq_cst) &&
        connection->state.compare_exchange_strong(expected, Connection::kBusy,
                                                  std::memory_order_acquire)) {
        close(connection);
        return;
    }
    wakeWaiter();
}

void ClientChannel::close(Connection* connection) {
    unique_fd closing;
    {
        std::lock_guard<std::mutex> guard(mLock);
        closing = std::move(connection->fd);
        connection->state.store(Connection::kEmpty, std::memory_order_release);
        --mOpen;
        mFreed.notify_one();
    }
}

// Seen after the connection was given back (both seq_cst): a call that looked
// before it was back counted itself first, and waits under the lock taken here.
void ClientChannel::wakeWaiter() {
    if (mWaiting.load(std::memory_order_seq_cst) == 0) return;
    std::lock_guard<std::mutex> guard(mLock);
    mFreed.notify_one();
}

void ClientChannel::endLease(Connection* connection, uint64_t holder) {
    if (!connection->state.compare_exchange_strong(holder, Connection::kFree,
                                                   std::memory_order_seq_cst)) {
        return;
    }
    settleReturned(connection, Connection::kFree);
}

Status ClientChannel::connectFailed(int errnum, const std::string& error, bool absent) {
    if (absent) return lost("the service is gone: " + error);
    if (errnum == EACCES || errnum == EPERM || errnum == 0) {
        return Status::fromStatusT(PERMISSION_DENIED, error.c_str());
    }
    return Status::fromStatusT(-errnum, ("cannot connect: " + error).c_str());
}

Status ClientChannel::deadStatus() {
    std::lock_guard<std::mutex> guard(mLock);
    return Status::fromStatusT(DEAD_OBJECT,
                               ("service " + mName + " died: " + mDeathReason).c_str());
}

Status ClientChannel::lost(const std::string& why) {
    std::vector<Recipient> toTell;
    std::vector<unique_fd> closing;
    {
        std::lock_guard<std::mutex> guard(mLock);
        if (!mDead) {
            mDead = true;
            mDeathReason = why;
            // Free and leased ones close now; those in use, when their calls end.
            for (size_t i = 0; i < kMaxConnections; ++i) {
                Connection& slot = mSlots[i];
                uint64_t state = slot.state.load(std::memory_order_seq_cst);
                // A lease may end (to free) or be taken back (to busy) meanwhile.
                while (state == Connection::kFree || state >= Connection::kLeased) {
                    if (slot.state.compare_exchange_weak(state, Connection::kEmpty,
                                                         std::memory_order_acq_rel)) {
                        closing.push_back(std::move(slot.fd));
                        --mOpen;
                        break;
                    }
                }
            }
            toTell.swap(mRecipients);
            mFreed.notify_all();
            ALOGI("lost %s: %s", mName.c_str(), why.c_str());
        }
    }
    for (const Recipient& told : toTell) told.recipient->serviceDied(told.cookie, told.who);
    return deadStatus();
}

bool ClientChannel::stillServed() {
    if (mServiceProcess < 0) return false;
    ConnectResult probe = connectToService(mPath, connectDeadline());
    if (probe.outcome != ConnectOutcome::kConnected || peerPid(probe.fd) != mServicePid) {
        return false;
    }
    // A process that is ending closes its connections and its listener one by
    // one: its end shows on the pidfd moments later.
    return !zylvndhal::posix::processHasEnded(mServiceProcess.get(), kEndingProcessMs);
}

// A service may close a connection and live on (one beyond its limits): only
// a service that no longer listens, or another process in its place, is lost.
Status ClientChannel::lostUnlessServed(const std::string& why) {
    if (!stillServed()) return lost(why);
    ALOGW("%s closed a connection but still serves: %s", mName.c_str(), why.c_str());
    return Status::fromStatusT(DEAD_OBJECT,
                               ("service " + mName + " closed the connection of this call (" + why +
                                "); it still serves")
                                       .c_str());
}

Status ClientChannel::transact(uint32_t code, const WireWriter& arguments, Reply* reply) {
    if (arguments.failed()) {
        return Status::fromStatusT(BAD_VALUE, ("not sent: " + arguments.error()).c_str());
    }
    if (mDead.load(std::memory_order_acquire)) return deadStatus();
    Status failure;
    Connection* connection = acquire(&failure);
    if (connection == nullptr) return failure;
    Status status = exchange(*connection, code, arguments, reply);
    giveBack(connection);
    return status;
}

// With connection taken by this call alone.
Status ClientChannel::exchange(Connection& connection, uint32_t code, const WireWriter& arguments,
                               Reply* reply) {
    ReceiveSpin* spin = spinFor(connection, arguments);
    IoError error;
    if (!writeFrame(connection.fd, code, arguments, &error)) {
        // A frame beyond the limits is refused before anything is sent.
        if (error.errnum == 0) return Status::fromStatusT(BAD_VALUE, error.text.c_str());
        connection.broken = true;
        if (error.errnum == EPIPE || error.errnum == ECONNRESET) {
            if (std::optional<std::string> limit = queuedRefusal(connection.fd)) {
                return refusedStatus(*limit);
            }
            return lostUnlessServed("connection lost while sending: " + error.text);
        }
        return Status::fromStatusT(-error.errnum, error.text.c_str());
    }
    // Numbered as the service numbers the frames it receives, for the spins' probes.
    connection.replySpin.countFrame();
    const ReadOutcome outcome = readFrame(connection.fd, &reply->mFrame, &error, spin);
    connection.lastReplyNs = steadyNowNs();
    if (outcome != ReadOutcome::kFrame) {
        connection.broken = true;
        if (outcome == ReadOutcome::kClosed) {
            return lostUnlessServed("the connection was closed during the call");
        }
        if (error.errnum != 0) return lostUnlessServed(error.text);
        return Status::fromStatusT(BAD_VALUE, ("malformed reply: " + error.text).c_str());
    }
    if (reply->mFrame.code != kReplyCode) {
        connection.broken = true;
        std::string limit;
        if (refusalText(reply->mFrame, &limit)) return refusedStatus(limit);
        return Status::fromStatusT(BAD_VALUE, reply->mFrame.code == kRefusalCode
                                                      ? "malformed reply: a malformed refusal"
                                                      : "malformed reply: not a reply frame");
    }
    // Answered: the service is done with the memfd of a long byte vector.
    arguments.recycleOutOfLine();
    reply->mReader.emplace(reply->mFrame);
    Status status;
    if (!reply->mReader->readStatus(&status)) {
        // The frame itself was whole: the connection stays usable.
        return Status::fromStatusT(BAD_VALUE,
                                   ("malformed reply: " + reply->mReader->error()).c_str());
    }
    return status;
}

bool ClientChannel::linkToDeath(const sp<hidl_death_recipient>& recipient, uint64_t cookie,
                                const wp<IBase>& who) {
    if (recipient == nullptr) return false;
    {
        std::lock_guard<std::mutex> guard(mLock);
        if (mDead) return false;
        // The watch is running, or another thread is starting it.
        if (mWatch != nullptr || mWatchStarting) {
            mRecipients.push_back({recipient, cookie, who});
            return true;
        }
        mWatchStarting = true;
    }
    // An idle connection the service answers only by closing it when it goes.
    ConnectResult made = connectToService(mPath, connectDeadline());
    {
        std::lock_guard<std::mutex> guard(mLock);
        mWatchStarting = false;
        if (made.outcome == ConnectOutcome::kConnected && !mDead) {
            auto watch = std::make_shared<unique_fd>(std::move(made.fd));
            try {
                // Detached: see the header for who ends it.
                std::thread(watchForDeath, weak_from_this(), watch).detach();
                mWatch = std::move(watch);
                mRecipients.push_back({recipient, cookie, who});
                return true;
            } catch (const std::system_error& e) {
                ALOGE("cannot watch %s: %s", mName.c_str(), e.what());
            }
        }
    }
    if (meansAbsent(made.outcome)) lost("the service is gone: " + made.error);
    return false;
}

bool ClientChannel::unlinkToDeath(const sp<hidl_death_recipient>& recipient, const wp<IBase>& who) {
    std::lock_guard<std::mutex> guard(mLock);
    for (auto it = mRecipients.begin(); it != mRecipients.end(); ++it) {
        if (it->recipient == recipient && it->who == who) {
            mRecipients.erase(it);
            return true;
        }
    }
    return false;
}

void ClientChannel::forget(const IBase* who) {
    std::vector<Recipient> forgotten;
    std::lock_guard<std::mutex> guard(mLock);
    for (auto it = mRecipients.begin(); it != mRecipients.end();) {
        if (it->who.unsafe_get() == who) {
            forgotten.push_back(std::move(*it));
            it = mRecipients.erase(it);
        } else {
            ++it;
        }
    }
}

// The watch's thread holds the channel only while it reports: the channel
// goes with its last proxy, which wakes the thread.
void ClientChannel::watchForDeath(std::weak_ptr<ClientChannel> channel,
                                  std::shared_ptr<unique_fd> watch) {
    Frame frame;
    IoError error;
    const ReadOutcome outcome = readFrame(watch->get(), &frame, &error);
    std::shared_ptr<ClientChannel> self = channel.lock();
    if (self == nullptr) return;
    std::string limit;
    switch (outcome) {
        case ReadOutcome::kClosed:
            self->watchEnded("the service closed its connection", true);
            return;
        case ReadOutcome::kFrame:
            if (refusalText(frame, &limit)) {
                ALOGW("%s refused the death watch's connection: %s", self->mName.c_str(),
                      limit.c_str());
                self->watchEnded("", false);
                return;
            }
            self->watchEnded("the service sent bytes on an idle connection", true);
            return;
        case ReadOutcome::kError:
            if (error.errnum == 0) {
                self->watchEnded("the service sent bytes on an idle connection", true);
            } else {
                self->watchEnded("the connection failed: " + error.text, false);
            }
            return;
    }
}

// lostBecause empty: the service lives and refused the watch. A service that
// closed the watch's connection may still serve too (one beyond its limits).
void ClientChannel::watchEnded(const std::string& lostBecause, bool mayStillServe) {
    if (!lostBecause.empty()) {
        if (!mayStillServe || !stillServed()) {
            lost(lostBecause);
            return;
        }
        // Refused, not dead: a later linkToDeath watches again.
        ALOGW("%s closed the death watch's connection but still serves", mName.c_str());
    }
    std::lock_guard<std::mutex> guard(mLock);
    mWatch.reset();
}

}  // namespace android::hardware::details
