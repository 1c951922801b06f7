// The calling side: a connection per calling thread, the bound on what one
// channel keeps, and the death watch.
#define LOG_TAG "HidlTransport"

#include <hidl/SocketTransport.h>
#include <hidl/transport/Client.h>
#include <hidl/transport/ClientConnect.h>
#include <hidl/transport/FrameIo.h>
#include <log/log.h>
#include <poll.h>
#include <posix/ProcessFd.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "SocketTrust.h"

namespace android::hardware::details {

struct ClientChannel::Connection {
    explicit Connection(android::base::unique_fd socket) : fd(std::move(socket)) {}

    /** One call at a time; contended only when threads outnumber connections. */
    std::mutex inUse;
    android::base::unique_fd fd;
    /** Set, under inUse, once the connection failed: it takes no more calls. */
    bool broken = false;
    /** Threads whose calls go through this connection. */
    std::atomic<size_t> threads{0};
};

namespace {

using ::android::base::unique_fd;
using ::android::hidl::base::V1_0::IBase;
using Clock = std::chrono::steady_clock;
using Connection = ClientChannel::Connection;

// Poll period while the socket directory itself does not exist yet.
constexpr int kNoDirectoryPollMs = 50;
// How long a service that closed a connection may take to show that it ends.
constexpr int kEndingProcessMs = 100;

Clock::time_point connectDeadline() {
    return Clock::now() + std::chrono::milliseconds(kGetServiceTimeoutMs);
}

// A thread's connection on one channel. The channel owns the connection: the
// thread only refers to it, so a channel that goes closes its connections
// whatever its callers' threads do.
class ThreadBinding {
  public:
    ThreadBinding(uint64_t channel, const std::shared_ptr<Connection>& connection)
        : mChannel(channel), mConnection(connection) {}
    ThreadBinding(ThreadBinding&& other) noexcept
        : mChannel(other.mChannel), mConnection(std::move(other.mConnection)) {}
    ThreadBinding& operator=(ThreadBinding&& other) noexcept {
        if (this != &other) {
            release();
            mChannel = other.mChannel;
            mConnection = std::move(other.mConnection);
        }
        return *this;
    }
    ~ThreadBinding() { release(); }

    uint64_t channel() const { return mChannel; }
    std::shared_ptr<Connection> connection() const { return mConnection.lock(); }
    bool expired() const { return mConnection.expired(); }

  private:
    // An ended thread leaves its connection to the channel's next new caller.
    void release() {
        if (std::shared_ptr<Connection> connection = mConnection.lock()) --connection->threads;
        mConnection.reset();
    }

    uint64_t mChannel;
    std::weak_ptr<Connection> mConnection;
};

thread_local std::vector<ThreadBinding> tBindings;

std::atomic<uint64_t> gNextChannelId{1};

void bindThread(uint64_t channel, const std::shared_ptr<Connection>& connection) {
    // Bindings of channels that are gone, or of this one's lost connection.
    tBindings.erase(std::remove_if(tBindings.begin(), tBindings.end(),
                                   [channel](const ThreadBinding& binding) {
                                       return binding.channel() == channel || binding.expired();
                                   }),
                    tBindings.end());
    tBindings.emplace_back(channel, connection);
}

void drain(int fd) {
    char events[4096];
    while (read(fd, events, sizeof(events)) > 0) {
    }
}

// The process that listens on the other end; 0 when unknown.
pid_t peerPid(int fd) {
    PeerCredentials peer;
    return socketPeer(fd, &peer) ? peer.pid : 0;
}

bool meansAbsent(ConnectOutcome outcome) {
    return outcome == ConnectOutcome::kNoSocket || outcome == ConnectOutcome::kNotListening;
}

// Connects as soon as the socket appears; a new socket takes its name by
// rename once it listens, which inotify reports as IN_MOVED_TO.
ConnectResult waitAndConnect(const std::string& path) {
    const auto deadline = connectDeadline();
    unique_fd events(inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    const bool watching = events >= 0 && inotify_add_watch(events, socketDirectory().c_str(),
                                                           IN_CREATE | IN_MOVED_TO) >= 0;
    for (;;) {
        ConnectResult result = connectToService(path, deadline);
        if (!meansAbsent(result.outcome)) return result;
        const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return result;
        if (watching) {
            pollfd ready = {events.get(), POLLIN, 0};
            poll(&ready, 1, static_cast<int>(left.count()));
            drain(events);
        } else {
            poll(nullptr, 0, std::min<int>(kNoDirectoryPollMs, static_cast<int>(left.count())));
        }
    }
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
    ConnectResult first = wait ? waitAndConnect(path) : connectToService(path, connectDeadline());
    if (first.outcome != ConnectOutcome::kConnected) {
        // tryGetService of an instance that is not served is no failure.
        if (wait || !meansAbsent(first.outcome)) {
            ALOGE("cannot get %s: %s", name.c_str(), first.error.c_str());
        }
        return nullptr;
    }
    return std::make_shared<ClientChannel>(name, path, std::move(first.fd));
}

ClientChannel::ClientChannel(std::string name, std::string path, unique_fd first)
    : mId(gNextChannelId++),
      mName(std::move(name)),
      mPath(std::move(path)),
      mServicePid(peerPid(first.get())),
      mServiceProcess(zylvndhal::posix::openProcessFd(mServicePid)) {
    // The first caller's thread takes it.
    mConnections.push_back(std::make_shared<Connection>(std::move(first)));
}

ClientChannel::~ClientChannel() = default;

size_t ClientChannel::connectionCount() {
    std::lock_guard<std::mutex> guard(mLock);
    return mConnections.size();
}

std::shared_ptr<Connection> ClientChannel::threadConnection() {
    for (const ThreadBinding& binding : tBindings) {
        if (binding.channel() == mId) return binding.connection();
    }
    return nullptr;
}

// Under mLock: one that no thread calls through (the first one, or one an
// ended thread left), else the least shared one; null when none is kept.
std::shared_ptr<Connection> ClientChannel::pickKeptConnection() {
    std::shared_ptr<Connection> best;
    for (const std::shared_ptr<Connection>& kept : mConnections) {
        if (best == nullptr || kept->threads < best->threads) best = kept;
    }
    if (best == nullptr) return nullptr;
    const bool full = mConnections.size() + mConnecting >= kMaxConnections;
    return best->threads == 0 || full ? best : nullptr;
}

std::shared_ptr<Connection> ClientChannel::bindConnection(Status* failure) {
    std::unique_lock<std::mutex> guard(mLock);
    if (mDead) {
        guard.unlock();
        *failure = deadStatus();
        return nullptr;
    }
    if (std::shared_ptr<Connection> kept = pickKeptConnection()) {
        ++kept->threads;
        bindThread(mId, kept);
        return kept;
    }
    ++mConnecting;
    guard.unlock();
    ConnectResult made = connectToService(mPath, connectDeadline());
    guard.lock();
    --mConnecting;
    if (made.outcome != ConnectOutcome::kConnected || mDead) {
        guard.unlock();
        *failure = made.outcome != ConnectOutcome::kConnected
                           ? connectFailed(made.errnum, made.error, meansAbsent(made.outcome))
                           : deadStatus();
        return nullptr;
    }
    auto connection = std::make_shared<Connection>(std::move(made.fd));
    connection->threads = 1;
    mConnections.push_back(connection);
    bindThread(mId, connection);
    return connection;
}

Status ClientChannel::connectFailed(int errnum, const std::string& error, bool absent) {
    if (absent) return lost("the service is gone: " + error);
    if (errnum == EACCES || errnum == EPERM || errnum == 0) {
        return Status::fromStatusT(PERMISSION_DENIED, error.c_str());
    }
    return Status::fromStatusT(-errnum, ("cannot connect: " + error).c_str());
}

void ClientChannel::discard(Connection* connection) {
    connection->broken = true;
    std::lock_guard<std::mutex> guard(mLock);
    mConnections.erase(std::remove_if(mConnections.begin(), mConnections.end(),
                                      [connection](const std::shared_ptr<Connection>& kept) {
                                          return kept.get() == connection;
                                      }),
                       mConnections.end());
}

Status ClientChannel::deadStatus() {
    std::lock_guard<std::mutex> guard(mLock);
    return Status::fromStatusT(DEAD_OBJECT,
                               ("service " + mName + " died: " + mDeathReason).c_str());
}

Status ClientChannel::lost(const std::string& why) {
    std::vector<Recipient> toTell;
    std::vector<std::shared_ptr<Connection>> closing;
    {
        std::lock_guard<std::mutex> guard(mLock);
        if (!mDead) {
            mDead = true;
            mDeathReason = why;
            closing.swap(mConnections);
            toTell.swap(mRecipients);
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
    std::shared_ptr<Connection> connection = threadConnection();
    for (;;) {
        if (connection == nullptr) {
            Status failure;
            connection = bindConnection(&failure);
            if (connection == nullptr) return failure;
        }
        std::unique_lock<std::mutex> use(connection->inUse);
        // Another thread sharing it saw it fail: take another.
        if (connection->broken) {
            use.unlock();
            connection.reset();
            continue;
        }
        return exchange(*connection, code, arguments, reply);
    }
}

// With connection.inUse held.
Status ClientChannel::exchange(Connection& connection, uint32_t code, const WireWriter& arguments,
                               Reply* reply) {
    IoError error;
    if (!writeFrame(connection.fd, code, arguments, &error)) {
        // A frame beyond the limits is refused before anything is sent.
        if (error.errnum == 0) return Status::fromStatusT(BAD_VALUE, error.text.c_str());
        discard(&connection);
        if (error.errnum == EPIPE || error.errnum == ECONNRESET) {
            return lostUnlessServed("connection lost while sending: " + error.text);
        }
        return Status::fromStatusT(-error.errnum, error.text.c_str());
    }
    const ReadOutcome outcome = readFrame(connection.fd, &reply->mFrame, &error);
    if (outcome != ReadOutcome::kFrame) {
        discard(&connection);
        if (outcome == ReadOutcome::kClosed) {
            return lostUnlessServed("the connection was closed during the call");
        }
        if (error.errnum != 0) return lostUnlessServed(error.text);
        return Status::fromStatusT(BAD_VALUE, ("malformed reply: " + error.text).c_str());
    }
    if (reply->mFrame.code != kReplyCode) {
        discard(&connection);
        return Status::fromStatusT(BAD_VALUE, "malformed reply: not a reply frame");
    }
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
        if (mDead || mClosed) return false;
        // The watch is running, or another thread is starting it.
        if (mWatch >= 0 || mWatchStarting) {
            mRecipients.push_back({recipient, cookie, who});
            return true;
        }
        mWatchStarting = true;
    }
    // An idle connection the service answers only by closing it when it goes.
    ConnectResult watch = connectToService(mPath, connectDeadline());
    std::unique_lock<std::mutex> guard(mLock);
    mWatchStarting = false;
    if (watch.outcome == ConnectOutcome::kConnected && !mDead && !mClosed) {
        try {
            std::thread([self = shared_from_this(), fd = watch.fd.get()] {
                self->watchForDeath(fd);
            }).detach();
            mWatch = std::move(watch.fd);
            mRecipients.push_back({recipient, cookie, who});
            return true;
        } catch (const std::system_error& e) {
            ALOGE("cannot watch %s: %s", mName.c_str(), e.what());
        }
    }
    guard.unlock();
    if (meansAbsent(watch.outcome)) lost("the service is gone: " + watch.error);
    return false;
}

bool ClientChannel::unlinkToDeath(const sp<hidl_death_recipient>& recipient) {
    std::lock_guard<std::mutex> guard(mLock);
    for (auto it = mRecipients.begin(); it != mRecipients.end(); ++it) {
        if (it->recipient == recipient) {
            mRecipients.erase(it);
            return true;
        }
    }
    return false;
}

void ClientChannel::watchForDeath(int fd) {
    char byte;
    ssize_t received;
    do {
        received = recv(fd, &byte, sizeof(byte), 0);
    } while (received < 0 && errno == EINTR);
    const int errnum = errno;
    {
        std::lock_guard<std::mutex> guard(mLock);
        if (mClosed) return;
    }
    if (received >= 0 && stillServed()) {
        // Refused, not dead: a later linkToDeath watches again.
        ALOGW("%s closed the death watch's connection but still serves", mName.c_str());
        std::lock_guard<std::mutex> guard(mLock);
        mWatch.reset();
        return;
    }
    if (received == 0) {
        lost("the service closed its connection");
    } else if (received < 0) {
        lost(std::string("the connection failed: ") + std::strerror(errnum));
    } else {
        lost("the service sent bytes on an idle connection");
    }
}

void ClientChannel::close() {
    std::lock_guard<std::mutex> guard(mLock);
    mClosed = true;
    mRecipients.clear();
    if (mWatch >= 0) ::shutdown(mWatch, SHUT_RDWR);
}

}  // namespace android::hardware::details
