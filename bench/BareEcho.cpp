/*
 * Forks a child process that answers fixed-size messages, one thread per socket pair, while
 * roundTrip() in the parent sends and receives on the other ends. Both processes take the two
 * sizes from the constructor, since the byte stream carries no lengths. Closing the parent's ends
 * is what stops the child. Check failure() before the first round trip: a failed constructor can
 * leave fewer sockets than asked for.
 */
#include "BareEcho.h"

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "SocketTransfer.h"

namespace zylvndhal::bench {
namespace {

// Answers each request with a reply until the socket closes.
void echo(int fd, size_t requestBytes, size_t replyBytes) {
    std::vector<char> request(requestBytes);
    std::vector<char> reply(replyBytes);
    while (receiveAll(fd, request.data(), request.size()) &&
           sendAll(fd, reply.data(), reply.size())) {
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
        // The child inherited copies of the parent's ends. While it held them open, its own
        // threads would not see the sockets close and would never finish.
        mSockets.clear();
        std::vector<std::thread> threads;
        for (auto& fd : theirs) {
            threads.emplace_back(echo, fd.get(), requestBytes, replyBytes);
        }
        for (std::thread& thread : threads) thread.join();
        // Leaves without running the exit handlers or flushing the stdio buffers copied from the
        // parent.
        _exit(0);
    }
}

BareEchoPeer::~BareEchoPeer() {
    // Must come before waitpid: the child exits only once its sockets have closed.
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
    if (!sendAll(mSockets[i].get(), request, mRequestBytes) ||
        !receiveAll(mSockets[i].get(), reply, mReplyBytes)) {
        *error = "the bare peer is gone";
        return false;
    }
    return true;
}

}  // namespace zylvndhal::bench
