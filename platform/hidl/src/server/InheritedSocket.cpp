#include "InheritedSocket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace android::hardware::details {

namespace {

// The first descriptor of the protocol; the count follows in LISTEN_FDS.
constexpr int kFirstListenFd = 3;
// More than any service manager hands one process; bounds a bad count.
constexpr long kMaxListenFds = 1024;

// A decimal from 1 up, or 0 when text is missing or anything else.
long positiveNumber(const char* text) {
    if (text == nullptr || *text == '\0') return 0;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    return errno == 0 && *end == '\0' && value > 0 ? value : 0;
}

// How many descriptors were handed to this very process (not to a parent
// whose environment it inherited).
int inheritedCount() {
    const long pid = positiveNumber(std::getenv("LISTEN_PID"));
    if (pid == 0 || pid != static_cast<long>(getpid())) return 0;
    const long count = positiveNumber(std::getenv("LISTEN_FDS"));
    return count <= kMaxListenFds ? static_cast<int>(count) : 0;
}

bool intOption(int fd, int name, int* value) {
    socklen_t length = sizeof(*value);
    return getsockopt(fd, SOL_SOCKET, name, value, &length) == 0 && length == sizeof(*value);
}

bool listensAt(int fd, const std::string& path) {
    int type = 0;
    int listening = 0;
    if (!intOption(fd, SO_TYPE, &type) || type != SOCK_STREAM ||
        !intOption(fd, SO_ACCEPTCONN, &listening) || listening == 0) {
        return false;
    }
    sockaddr_un address = {};
    socklen_t length = sizeof(address);
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        address.sun_family != AF_UNIX || length <= offsetof(sockaddr_un, sun_path)) {
        return false;
    }
    const size_t pathLength = strnlen(address.sun_path, length - offsetof(sockaddr_un, sun_path));
    return path.compare(0, std::string::npos, address.sun_path, pathLength) == 0;
}

bool makeNonBlockingAndPrivate(int fd) {
    const int status = fcntl(fd, F_GETFL);
    return status >= 0 && fcntl(fd, F_SETFL, status | O_NONBLOCK) == 0 &&
           fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

}  // namespace

android::base::unique_fd takeInheritedSocket(const std::string& path) {
    const int count = inheritedCount();
    for (int fd = kFirstListenFd; fd < kFirstListenFd + count; ++fd) {
        if (listensAt(fd, path) && makeNonBlockingAndPrivate(fd)) {
            return android::base::unique_fd(fd);
        }
    }
    return android::base::unique_fd();
}

}  // namespace android::hardware::details
