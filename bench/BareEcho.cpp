#include "BareEcho.h"

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace zylvndhal::bench {
namespace {

bool transfer(int fd, char* data, size_t length, bool sending) {
    while (length > 0) {
        const ssize_t n = sending ? write(fd, data, length) : read(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// Answers each request with a reply until the socket closes.
void echo(int fd, size_t requestBytes, size_t replyBytes) {
    std::vector<char> request(requestBytes);
    std::vector<char> reply(replyBytes);
    while (transfer(fd, request.data(), request.size(), false) &&
           transfer(fd, reply.data(), reply.size(), true)) {
    }
}

}  // namespace

BareEchoPeer::BareEchoPeer(size_t sockets, size_t requestBytes, size_t replyBytes)
    : mRequestBytes(requestBytes), mReplyBytes(replyBytes) {
    std::vector<android::base::unique_fd> theirs;
    for (size_t i = 0; i < sockets; ++i) {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
            mFailure = std::string("socketpair: ") + std::strerror(errno);
            return;
        }
        mSockets.emplace_back(fds[0]);
        theirs.emplace_back(fds[1]);
    }
    mPeer = fork();
    if (mPeer < 0) {
        mFailure = std::string("fork: ") + std::strerror(errno);
        return;
    }
    if (mPeer == 0) {
        mSockets.clear();
        std::vector<std::thread> threads;
        for (auto& fd : theirs) {
            threads.emplace_back(echo, fd.get(), requestBytes, replyBytes);
        }
        for (std::thread& thread : threads) thread.join();
        _exit(0);
    }
}

BareEchoPeer::~BareEchoPeer() {
    mSockets.clear();
    if (mPeer > 0) waitpid(mPeer, nullptr, 0);
}

bool BareEchoPeer::roundTrip(size_t i, std::string* error) {
    // Small sizes: on the stack, as a caller's buffers would be.
    char request[256] = {};
    char reply[256];
    if (mRequestBytes > sizeof(request) || mReplyBytes > sizeof(reply)) {
        *error = "bare round trip sizes beyond 256 bytes";
        return false;
    }
    if (!transfer(mSockets[i].get(), request, mRequestBytes, true) ||
        !transfer(mSockets[i].get(), reply, mReplyBytes, false)) {
        *error = "the bare peer is gone";
        return false;
    }
    return true;
}

}  // namespace zylvndhal::bench
