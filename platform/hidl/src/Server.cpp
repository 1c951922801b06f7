// The serving side: one listening socket per published object, one thread
// per connection, and the call slots that bound how many calls run at once.
#define LOG_TAG "HidlTransport"

#include <fcntl.h>
#include <hidl/HidlTransportSupport.h>
#include <hidl/SocketTransport.h>
#include <hidl/transport/FrameIo.h>
#include <hidl/transport/Server.h>
#include <hwbinder/IPCThreadState.h>
#include <log/log.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

namespace android::hardware::details {

namespace {

using ::android::base::unique_fd;
using ::android::hidl::base::V1_0::IBase;

constexpr int kListenBacklog = 64;
// Pause after accept() ran out of fds or memory, so the loop does not spin.
constexpr int kAcceptRetryMs = 100;

// Counts the calls in progress; a connection thread waits for a free slot.
class CallSlots {
  public:
    void setMax(size_t max) {
        std::lock_guard<std::mutex> guard(mLock);
        mMax = max == 0 ? 1 : max;
        mFreed.notify_all();
    }
    void acquire() {
        std::unique_lock<std::mutex> guard(mLock);
        mFreed.wait(guard, [this] { return mBusy < mMax; });
        ++mBusy;
    }
    void release() {
        std::lock_guard<std::mutex> guard(mLock);
        --mBusy;
        mFreed.notify_one();
    }

  private:
    std::mutex mLock;
    std::condition_variable mFreed;
    size_t mMax = 1;
    size_t mBusy = 0;
};

struct Listener {
    sp<IBase> object;
    Dispatcher dispatcher = nullptr;
    std::string name;
    std::string path;
    unique_fd socket;
    unique_fd lock;
    std::thread acceptor;
};

class Transport {
  public:
    static Transport& get() {
        // Never destroyed: detached connection threads may outlive main().
        static Transport* instance = new Transport();
        return *instance;
    }

    void configure(size_t maxCalls) { mSlots.setMax(maxCalls); }
    status_t publish(const sp<IBase>& object, const char* fqName, const std::string& instance,
                     Dispatcher dispatcher);
    void join();
    void shutdown();

  private:
    Transport() : mStopEvent(eventfd(0, EFD_CLOEXEC)) {}

    void acceptLoop(Listener* listener);
    bool waitForRoom();
    bool waitForConnection(int socket);
    void startConnection(Listener* listener, unique_fd connection);
    void serveConnection(Listener* listener, unique_fd connection);

    std::mutex mLock;
    std::condition_variable mChanged;
    std::vector<std::unique_ptr<Listener>> mListeners;
    std::set<int> mConnections;
    size_t mConnectionThreads = 0;
    bool mStopping = false;
    bool mStopped = false;
    unique_fd mStopEvent;
    CallSlots mSlots;
};

status_t errnoStatus(int errnum) {
    return errnum != 0 ? -errnum : UNKNOWN_ERROR;
}

// Makes the listening socket at tmpPath, ready before it takes its name.
status_t listenAt(const std::string& tmpPath, unique_fd* socketFd) {
    unique_fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd < 0) return errnoStatus(errno);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, tmpPath.c_str(), sizeof(address.sun_path) - 1);
    unlink(tmpPath.c_str());
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        chmod(tmpPath.c_str(), kSocketMode) != 0 || listen(fd, kListenBacklog) != 0) {
        const int errnum = errno;
        unlink(tmpPath.c_str());
        return errnoStatus(errnum);
    }
    *socketFd = std::move(fd);
    return OK;
}

status_t Transport::publish(const sp<IBase>& object, const char* fqName,
                            const std::string& instance, Dispatcher dispatcher) {
    const std::string name = std::string(fqName) + "/" + instance;
    if (mStopEvent < 0) {
        // Without it a served instance could never be stopped.
        ALOGE("cannot serve %s: the transport could not make its stop event (eventfd)",
              name.c_str());
        return NO_MEMORY;
    }
    std::string error;
    const std::string path = socketPath(fqName, instance, &error);
    if (path.empty()) {
        ALOGE("cannot serve %s: %s", name.c_str(), error.c_str());
        return BAD_VALUE;
    }
    const std::string dir = socketDirectory();
    if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
        ALOGE("cannot serve %s: socket directory %s: %s (set HIDL_SOCKET_DIR)", name.c_str(),
              dir.c_str(), std::strerror(errno));
        return errnoStatus(errno);
    }

    auto listener = std::make_unique<Listener>();
    // Held while served: a second server of the instance is refused, and the
    // socket of a dead one, whose lock the kernel dropped, may be replaced.
    const std::string lockPath = path + ".lock";
    listener->lock.reset(open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0660));
    if (listener->lock < 0) {
        ALOGE("cannot serve %s: %s: %s", name.c_str(), lockPath.c_str(), std::strerror(errno));
        return errnoStatus(errno);
    }
    if (flock(listener->lock, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            ALOGE("cannot serve %s: it is already served on %s", name.c_str(), path.c_str());
            return ALREADY_EXISTS;
        }
        ALOGE("cannot serve %s: lock %s: %s", name.c_str(), lockPath.c_str(), std::strerror(errno));
        return errnoStatus(errno);
    }
    struct stat existing = {};
    if (lstat(path.c_str(), &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode)) {
            ALOGE("cannot serve %s: %s exists and is not a socket", name.c_str(), path.c_str());
            return ALREADY_EXISTS;
        }
        ALOGI("replacing the stale socket %s", path.c_str());
    }
    const std::string tmpPath = path + ".new";
    status_t status = listenAt(tmpPath, &listener->socket);
    if (status == OK && rename(tmpPath.c_str(), path.c_str()) != 0) {
        status = errnoStatus(errno);
        unlink(tmpPath.c_str());
    }
    if (status != OK) {
        ALOGE("cannot serve %s: socket %s: %s", name.c_str(), path.c_str(), std::strerror(-status));
        return status;
    }

    listener->object = object;
    listener->dispatcher = dispatcher;
    listener->name = name;
    listener->path = path;
    std::lock_guard<std::mutex> guard(mLock);
    if (mStopping) {
        unlink(path.c_str());
        return INVALID_OPERATION;
    }
    Listener* raw = listener.get();
    raw->acceptor = std::thread([this, raw] { acceptLoop(raw); });
    mListeners.push_back(std::move(listener));
    ALOGI("serving %s on %s", name.c_str(), path.c_str());
    return OK;
}

bool Transport::waitForConnection(int socket) {
    pollfd fds[2] = {{socket, POLLIN, 0}, {mStopEvent.get(), POLLIN, 0}};
    while (poll(fds, 2, -1) < 0) {
        if (errno != EINTR) return false;
    }
    return (fds[1].revents & POLLIN) == 0;
}

bool Transport::waitForRoom() {
    std::unique_lock<std::mutex> guard(mLock);
    mChanged.wait(guard, [this] { return mStopping || mConnections.size() < kMaxConnections; });
    return !mStopping;
}

void Transport::acceptLoop(Listener* listener) {
    // Beyond the limit, callers wait in the backlog: closing their connection
    // would tell them the service died.
    while (waitForRoom() && waitForConnection(listener->socket)) {
        unique_fd connection(accept4(listener->socket, nullptr, nullptr, SOCK_CLOEXEC));
        if (connection >= 0) {
            startConnection(listener, std::move(connection));
            continue;
        }
        const int errnum = errno;
        if (errnum == EINTR || errnum == ECONNABORTED || errnum == EAGAIN) continue;
        ALOGE("%s: accept failed: %s", listener->name.c_str(), std::strerror(errnum));
        if (errnum == EMFILE || errnum == ENFILE || errnum == ENOBUFS || errnum == ENOMEM) {
            poll(nullptr, 0, kAcceptRetryMs);
            continue;
        }
        return;
    }
}

void Transport::startConnection(Listener* listener, unique_fd connection) {
    std::lock_guard<std::mutex> guard(mLock);
    if (mStopping) return;
    if (mConnections.size() >= kMaxConnections) {
        ALOGE("%s: refusing a connection: %zu connections are open", listener->name.c_str(),
              mConnections.size());
        return;
    }
    const int fd = connection.get();
    try {
        std::thread([this, listener, c = std::move(connection)]() mutable {
            serveConnection(listener, std::move(c));
        }).detach();
    } catch (const std::system_error& e) {
        ALOGE("%s: refusing a connection: no thread: %s", listener->name.c_str(), e.what());
        return;
    }
    mConnections.insert(fd);
    ++mConnectionThreads;
}

void Transport::serveConnection(Listener* listener, unique_fd connection) {
    ucred peer = {};
    socklen_t peerLength = sizeof(peer);
    if (getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &peerLength) != 0) {
        ALOGE("%s: closing a connection: SO_PEERCRED: %s", listener->name.c_str(),
              std::strerror(errno));
        peerLength = 0;
    }
    for (; peerLength != 0;) {
        Frame request;
        IoError ioError;
        const ReadOutcome outcome = readFrame(connection, &request, &ioError);
        if (outcome == ReadOutcome::kClosed) break;
        if (outcome == ReadOutcome::kError) {
            ALOGE("%s: closing a connection: %s", listener->name.c_str(), ioError.text.c_str());
            break;
        }
        WireWriter reply;
        std::string error;
        mSlots.acquire();
        DispatchResult result;
        {
            CallingIdentityScope caller(peer.pid, peer.uid);
            result = serveFrame(listener->object.get(), listener->dispatcher, request, reply,
                                &error);
        }
        mSlots.release();
        if (result != DispatchResult::kReplied) {
            ALOGE("%s: closing a connection: %s", listener->name.c_str(), error.c_str());
            break;
        }
        if (reply.failed()) {
            ALOGE("%s: results of method %u not sent: %s", listener->name.c_str(), request.code,
                  reply.error().c_str());
            const std::string why = "results not sent: " + reply.error();
            reply = WireWriter();
            reply.writeStatus(Status::fromStatusT(BAD_VALUE, why.c_str()));
        }
        if (!writeFrame(connection, kReplyCode, reply, &ioError)) {
            ALOGI("%s: the client left before its reply: %s", listener->name.c_str(),
                  ioError.text.c_str());
            break;
        }
    }
    std::lock_guard<std::mutex> guard(mLock);
    mConnections.erase(connection.get());
    connection.reset();
    --mConnectionThreads;
    mChanged.notify_all();
}

void Transport::join() {
    std::unique_lock<std::mutex> guard(mLock);
    mChanged.wait(guard, [this] { return mStopped; });
}

void Transport::shutdown() {
    std::vector<std::unique_ptr<Listener>> listeners;
    {
        std::lock_guard<std::mutex> guard(mLock);
        if (mStopping) return;
        mStopping = true;
        listeners.swap(mListeners);
        mChanged.notify_all();
    }
    const uint64_t one = 1;
    if (write(mStopEvent, &one, sizeof(one)) != sizeof(one)) {
        ALOGE("cannot stop the transport: %s", std::strerror(errno));
    }
    for (auto& listener : listeners) {
        listener->acceptor.join();
        unlink(listener->path.c_str());
        ALOGI("stopped serving %s", listener->name.c_str());
    }
    std::unique_lock<std::mutex> guard(mLock);
    for (int fd : mConnections) ::shutdown(fd, SHUT_RDWR);
    mChanged.wait(guard, [this] { return mConnectionThreads == 0; });
    guard.unlock();
    // The served objects go before join() returns, while the process is whole.
    listeners.clear();
    guard.lock();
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
