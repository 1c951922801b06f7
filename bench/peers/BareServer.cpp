// The bare peer's server: a Unix socket, a thread per connection, each
// reading a request whole, doing its work and answering. The spinning one
// spins for the next request after each reply, as the transport's serving
// thread does before it blocks.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "BareProtocol.h"
#include "PeerServer.h"
#include "SocketTransfer.h"
#include "SpinningReceive.h"

namespace zylvndhal::bench::peers {
namespace {

// Checks a header before its sizes are used to allocate, read or index. The order matters:
// requestBytes is first shown to cover the header, so the later subtraction cannot wrap below
// zero. With the 16-byte header, a request of 20 bytes leaves room for at most 4 stored bytes,
// which is just what kProperty demands.
bool valid(const BareRequest& request) {
    return request.requestBytes >= sizeof(request) &&
           request.requestBytes <= kBareMaxRequestBytes &&
           request.replyBytes <= kBareMaxReplyBytes &&
           request.storedBytes <= request.requestBytes - sizeof(request) &&
           (request.work != BareWork::kProperty || request.storedBytes == sizeof(int32_t));
}

// Does the request's work on stored, which points at its last storedBytes bytes. The result
// becomes the first byte of the reply, 1 for success and 0 for failure. A work value outside the
// enum passes valid() and ends at the final return, so it is answered with 0 and the connection
// stays open.
bool work(const BareRequest& request, const char* stored, PeerWork* peerWork) {
    switch (request.work) {
        case BareWork::kAnswer:
            return true;
        case BareWork::kProperty: {
            int32_t prop = 0;
            // Copied rather than read through a cast pointer, since stored may have any alignment
            // in the body.
            std::memcpy(&prop, stored, sizeof(prop));
            return peerWork->updateProperty("prop", prop) == 0;
        }
        case BareWork::kData:
            return peerWork->writeData("vector.bin", stored, request.storedBytes,
                                       request.storedBytes);
    }
    return false;
}

// Serves one connection until it closes or sends what no client sends;
// spinNs: how long it spins for each next request before it blocks.
void serveConnection(int fd, PeerWork* peerWork, int64_t spinNs) {
    std::vector<char> body;
    std::vector<char> reply(kBareMaxReplyBytes);
    BareRequest request;
    while (receiveSpinning(fd, &request, sizeof(request), spinNs) && valid(request)) {
        body.resize(request.requestBytes - sizeof(request));
        if (!receiveAll(fd, body.data(), body.size())) break;
        reply[0] = work(request, body.data() + body.size() - request.storedBytes, peerWork);
        if (!sendAll(fd, reply.data(), request.replyBytes)) break;
    }
    close(fd);
}

int listening(const std::string& path) {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // The path must leave room for its terminating NUL, which the copy below includes.
    if (path.size() >= sizeof(address.sun_path)) return -1;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(fd, 16) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int serve(const ServerPlace& place, PeerWork* peerWork, const Ready& ready, int64_t spinNs) {
    const int listener = listening(place.socketPath);
    if (listener < 0) {
        std::fprintf(stderr, "peer server: cannot listen on %s: %s\n", place.socketPath.c_str(),
                     std::strerror(errno));
        return 1;
    }
    ready();
    for (;;) {
        const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            std::fprintf(stderr, "peer server: accept: %s\n", std::strerror(errno));
            return 1;
        }
        std::thread(serveConnection, fd, peerWork, spinNs).detach();
    }
}

}  // namespace

int serveBare(const ServerPlace& place, PeerWork* peerWork, const Ready& ready) {
    return serve(place, peerWork, ready, 0);
}

int serveBareSpinning(const ServerPlace& place, PeerWork* peerWork, const Ready& ready) {
    return serve(place, peerWork, ready, kSpinNextRequestWindowNs);
}

}  // namespace zylvndhal::bench::peers
