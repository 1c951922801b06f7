/*
 * Connects to a Unix stream socket and writes hand-made frames or descriptors to it, without the
 * client library's channel. The senders share no state: each works on the descriptor it is given
 * and leaves it open, so the caller keeps ownership. They pass MSG_NOSIGNAL, so a closed peer
 * shows up as a failed send instead of SIGPIPE ending the process.
 */
#include "RawPeer.h"

#include <hidl/transport/Wire.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace zyltest {

namespace wire = ::android::hardware::details;
using ::android::base::unique_fd;

// A pipelining peer that sends nothing for this long can send no more.
constexpr int kFullAfterMs = 500;

unique_fd connectTo(const std::string& path) {
    unique_fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // One byte less than the array, so the zeroed address keeps its final NUL.
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    if (connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        return unique_fd();
    }
    return fd;
}

bool sendAll(int fd, const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t sent = send(fd, bytes, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

bool sendWithFds(int socket, const void* data, size_t size, const std::vector<int>& fds) {
    iovec part = {const_cast<void*>(data), size};
    // CMSG_SPACE counts the trailing padding and CMSG_LEN does not: on 64-bit Linux three
    // descriptors take 32 bytes of buffer, but a cmsg_len of 28.
    std::vector<char> control(CMSG_SPACE(sizeof(int) * fds.size()));
    msghdr message = {};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    cmsghdr* rights = CMSG_FIRSTHDR(&message);
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    rights->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
    std::memcpy(CMSG_DATA(rights), fds.data(), sizeof(int) * fds.size());
    // Made in one attempt: a short send counts as failure, since a second one would have to leave
    // out the descriptors already passed.
    return sendmsg(socket, &message, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
}

bool sendHeader(int fd, uint32_t code, uint32_t payloadSize, uint32_t outOfLineSize) {
    wire::FrameHeader header;
    header.code = code;
    header.payloadSize = payloadSize;
    header.outOfLineSize = outOfLineSize;
    return sendAll(fd, &header, sizeof(header));
}

void pipelinePingsUntilFull(const std::vector<unique_fd>& sockets) {
    std::vector<uint8_t> pings;
    for (int i = 0; i < 64; ++i) {
        wire::FrameHeader header;
        header.code = wire::kPingCode;
        const auto* bytes = reinterpret_cast<const uint8_t*>(&header);
        pings.insert(pings.end(), bytes, bytes + sizeof(header));
    }
    std::vector<std::thread> senders;
    for (const unique_fd& fd : sockets) {
        // One thread per socket, so a full socket does not hold up the others; pings may be
        // captured by reference because all threads are joined before it goes away.
        senders.emplace_back([&pings, socket = fd.get()] {
            for (;;) {
                if (send(socket, pings.data(), pings.size(), MSG_DONTWAIT | MSG_NOSIGNAL) > 0) {
                    continue;
                }
                if (errno != EAGAIN) return;
                pollfd writable = {socket, POLLOUT, 0};
                // Only a full timeout means the socket stays full. If the service drains some
                // within it, sending resumes; on a hangup poll returns early and the next send's
                // error ends the thread.
                if (poll(&writable, 1, kFullAfterMs) == 0) return;
            }
        });
    }
    for (std::thread& sender : senders) sender.join();
}

}  // namespace zyltest
