/*
 * Runs a forked process that answers fixed-size requests on Unix socket pairs, one thread per
 * pair. The constructor makes the pairs before the fork, so both processes inherit them and each
 * drops the ends it does not use. roundTrip() and the peer's loop both move their bytes through
 * transferAll(). Closing our ends is what stops the peer: its reads meet end of file, its threads
 * return and it exits.
 */
#include "EchoPeer.h"

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace zyltest {
namespace {

// Answers each request with a reply until the socket closes.
void echo(int fd, size_t requestBytes, size_t replyBytes, const EchoPeer::Work& work) {
    std::vector<char> request(requestBytes);
    std::vector<char> reply(replyBytes);
    while (transferAll(fd, request.data(), request.size(), false)) {
        if (work && !work(request.data(), request.size())) _exit(1);
        if (!transferAll(fd, reply.data(), reply.size(), true)) break;
    }
}

}  // namespace

bool transferAll(int fd, char* data, size_t length, bool sending) {
    while (length > 0) {
        const ssize_t n = sending ? write(fd, data, length) : read(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        // A stream socket may move fewer bytes than asked: with length 10 and a read of 4, the
        // next pass asks for the remaining 6 at data + 4.
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

EchoPeer::EchoPeer(size_t sockets, size_t requestBytes, size_t replyBytes, Work work)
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
        // The fork copied our ends too; left open here, they would keep the peer's reads from
        // ending, and the destructor would wait forever.
        mSockets.clear();
        std::vector<std::thread> threads;
        for (auto& fd : theirs) {
            threads.emplace_back(echo, fd.get(), requestBytes, replyBytes, std::cref(work));
        }
        for (std::thread& thread : threads) thread.join();
        // Skips the exit handlers and static destructors inherited from the test process.
        _exit(0);
    }
}

EchoPeer::~EchoPeer() {
    mSockets.clear();
    if (mPeer > 0) waitpid(mPeer, nullptr, 0);
}

bool EchoPeer::roundTrip(size_t i, std::string* error, const char* request) {
    // Small sizes: on the stack, as a caller's buffers would be.
    char sent[256] = {};
    char reply[256];
    if (mRequestBytes > sizeof(sent) || mReplyBytes > sizeof(reply)) {
        *error = "bare round trip sizes beyond 256 bytes";
        return false;
    }
    // The size check above keeps this copy inside sent; request must have at least mRequestBytes
    // readable bytes.
    if (request != nullptr) std::memcpy(sent, request, mRequestBytes);
    if (!transferAll(mSockets[i].get(), sent, mRequestBytes, true) ||
        !transferAll(mSockets[i].get(), reply, mReplyBytes, false)) {
        *error = "the bare peer is gone";
        return false;
    }
    return true;
}

}  // namespace zyltest
