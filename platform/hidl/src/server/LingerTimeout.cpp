// Bounds a socket's blocking receives through SO_RCVTIMEO and reports whether the kernel accepted
// the bound.
#define LOG_TAG "HidlTransport"

#include "LingerTimeout.h"

#include <log/log.h>
#include <posix/Timeval.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace android::hardware::details {

bool boundLinger(int fd, int64_t lingerUs, const std::string& serviceName) {
    // The kernel reads a zero timeval as no timeout at all, so lingerUs has to be above 0; 1500000
    // means 1 s and 500000 us.
    const timeval timeout = zylvndhal::posix::toTimeval(std::chrono::microseconds(lingerUs));
    if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout)) == 0) return true;
    const int errnum = errno;
    ALOGW("%s: a connection's wait for its next frame cannot be bounded (SO_RCVTIMEO: %s); its "
          "calls are served without waiting on it",
          serviceName.c_str(), std::strerror(errnum));
    return false;
}

}  // namespace android::hardware::details
