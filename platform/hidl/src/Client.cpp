// The calling side: connections to one instance, kept idle between calls,
// and the death watch.
#define LOG_TAG "HidlTransport"

#include <hidl/SocketTransport.h>
#include <hidl/transport/Client.h>
#include <hidl/transport/FrameIo.h>
#include <log/log.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace android::hardware::details {

namespace {

using ::android::base::unique_fd;
using ::android::hidl::base::V1_0::IBase;
using Clock = std::chrono::steady_clock;

constexpr size_t kMaxIdleConnections = 4;
// Poll period while the socket directory itself does not exist yet.
constexpr int kNoDirectoryPollMs = 50;

unique_fd connectTo(const std::string& path, int* errnum) {
    unique_fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd < 0) {
        *errnum = errno;
        return fd;
    }
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    while (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        if (errno == EINTR) continue;
        *errnum = errno;
        return unique_fd();
    }
    return fd;
}

// No socket, or a socket nobody listens on: the service is not there.
bool meansAbsent(int errnum) {
    return errnum == ENOENT || errnum == ECONNREFUSED;
}

void drain(int fd) {
    char events[4096];
    while (read(fd, events, sizeof(events)) > 0) {
    }
}

// Connects as soon as the socket appears; a new socket takes its name by
// rename once it listens, which inotify reports as IN_MOVED_TO.
unique_fd waitAndConnect(const std::string& path, int* errnum) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(kGetServiceTimeoutMs);
    unique_fd events(inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    const bool watching = events >= 0 && inotify_add_watch(events, socketDirectory().c_str(),
                                                           IN_CREATE | IN_MOVED_TO) >= 0;
    for (;;) {
        unique_fd fd = connectTo(path, errnum);
        if (fd >= 0 || !meansAbsent(*errnum)) return fd;
        const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return fd;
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
    int errnum = 0;
    unique_fd first = wait ? waitAndConnect(path, &errnum) : connectTo(path, &errnum);
    if (first < 0) {
        if (wait || !meansAbsent(errnum)) {
            ALOGE("cannot get %s from %s: %s", name.c_str(), path.c_str(), std::strerror(errnum));
        }
        return nullptr;
    }
    return std::make_shared<ClientChannel>(name, path, std::move(first));
}

ClientChannel::ClientChannel(std::string name, std::string path, unique_fd first)
    : mName(std::move(name)), mPath(std::move(path)) {
    mIdle.push_back(std::move(first));
}

ClientChannel::~ClientChannel() = default;

unique_fd ClientChannel::takeConnection(int* errnum) {
    {
        std::lock_guard<std::mutex> guard(mLock);
        if (mDead) {
            *errnum = 0;
            return unique_fd();
        }
        if (!mIdle.empty()) {
            unique_fd connection = std::move(mIdle.back());
            mIdle.pop_back();
            return connection;
        }
    }
    return connectTo(mPath, errnum);
}

void ClientChannel::returnConnection(unique_fd connection) {
    std::lock_guard<std::mutex> guard(mLock);
    if (!mDead && mIdle.size() < kMaxIdleConnections) mIdle.push_back(std::move(connection));
}

Status ClientChannel::deadStatus() {
    std::lock_guard<std::mutex> guard(mLock);
    return Status::fromStatusT(DEAD_OBJECT,
                               ("service " + mName + " died: " + mDeathReason).c_str());
}

Status ClientChannel::lost(const std::string& why) {
    std::vector<Recipient> toTell;
    {
        std::lock_guard<std::mutex> guard(mLock);
        if (!mDead) {
            mDead = true;
            mDeathReason = why;
            mIdle.clear();
            toTell.swap(mRecipients);
            ALOGI("lost %s: %s", mName.c_str(), why.c_str());
        }
    }
    for (const Recipient& told : toTell) told.recipient->serviceDied(told.cookie, told.who);
    return deadStatus();
}

Status ClientChannel::transact(uint32_t code, const WireWriter& arguments, Reply* reply) {
    if (arguments.failed()) {
        return Status::fromStatusT(BAD_VALUE, ("not sent: " + arguments.error()).c_str());
    }
    int errnum = 0;
    unique_fd connection = takeConnection(&errnum);
    if (connection < 0) {
        if (errnum == 0) return deadStatus();
        if (meansAbsent(errnum)) {
            return lost(std::string("the service is gone: ") + std::strerror(errnum));
        }
        return Status::fromStatusT(-errnum, ("cannot connect to " + mPath).c_str());
    }
    IoError error;
    if (!writeFrame(connection, code, arguments, &error)) {
        if (error.errnum == EPIPE || error.errnum == ECONNRESET) {
            return lost("connection lost while sending: " + error.text);
        }
        return Status::fromStatusT(error.errnum != 0 ? -error.errnum : BAD_VALUE,
                                   error.text.c_str());
    }
    const ReadOutcome outcome = readFrame(connection, &reply->mFrame, &error);
    if (outcome == ReadOutcome::kClosed) {
        return lost("the connection was closed during the call");
    }
    if (outcome == ReadOutcome::kError) {
        if (error.errnum != 0) return lost(error.text);
        return Status::fromStatusT(BAD_VALUE, ("malformed reply: " + error.text).c_str());
    }
    if (reply->mFrame.code != kReplyCode) {
        return Status::fromStatusT(BAD_VALUE, "malformed reply: not a reply frame");
    }
    reply->mReader = std::make_unique<WireReader>(reply->mFrame);
    Status status;
    if (!reply->mReader->readStatus(&status)) {
        return Status::fromStatusT(BAD_VALUE,
                                   ("malformed reply: " + reply->mReader->error()).c_str());
    }
    returnConnection(std::move(connection));
    return status;
}

bool ClientChannel::linkToDeath(const sp<hidl_death_recipient>& recipient, uint64_t cookie,
                                const wp<IBase>& who) {
    if (recipient == nullptr) return false;
    int errnum = 0;
    {
        std::lock_guard<std::mutex> guard(mLock);
        if (mDead || mClosed) return false;
        if (mWatch >= 0) {
            mRecipients.push_back({recipient, cookie, who});
            return true;
        }
        // An idle connection the service answers only by closing it when it goes.
        unique_fd watch = connectTo(mPath, &errnum);
        if (watch >= 0) {
            try {
                std::thread([self = shared_from_this(), fd = watch.get()] {
                    self->watchForDeath(fd);
                }).detach();
            } catch (const std::system_error& e) {
                ALOGE("cannot watch %s: %s", mName.c_str(), e.what());
                return false;
            }
            mWatch = std::move(watch);
            mRecipients.push_back({recipient, cookie, who});
            return true;
        }
    }
    if (meansAbsent(errnum)) lost(std::string("the service is gone: ") + std::strerror(errnum));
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
    {
        std::lock_guard<std::mutex> guard(mLock);
        if (mClosed) return;
    }
    if (received == 0) {
        lost("the service closed its connection");
    } else if (received < 0) {
        lost(std::string("the connection failed: ") + std::strerror(errno));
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
