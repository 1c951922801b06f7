#include "ReadinessNotice.h"

#include <android-base/unique_fd.h>
#include <log/log.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace vendor::tevo::hardware::zylvndhal::host {

namespace {

void notify(const std::string& message) {
    const char* target = std::getenv("NOTIFY_SOCKET");
    if (target == nullptr || *target == '\0') return;
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const size_t length = std::strlen(target);
    if ((target[0] != '/' && target[0] != '@') || length >= sizeof(address.sun_path)) {
        ALOGW("NOTIFY_SOCKET=%s names no Unix socket; the service manager is not told", target);
        return;
    }
    std::memcpy(address.sun_path, target, length);
    if (target[0] == '@') address.sun_path[0] = '\0';
    const android::base::unique_fd fd(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    const socklen_t addressLength =
            static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length);
    if (fd < 0 || sendto(fd, message.data(), message.size(), MSG_NOSIGNAL,
                         reinterpret_cast<const sockaddr*>(&address), addressLength) < 0) {
        const int errnum = errno;
        ALOGW("cannot tell the service manager (%s): %s", target, std::strerror(errnum));
    }
}

}  // namespace

void noticeReady(const std::string& status) {
    notify("READY=1\nSTATUS=" + status);
}

void noticeStopping() {
    notify("STOPPING=1");
}

}  // namespace vendor::tevo::hardware::zylvndhal::host
