// After a reply a serving thread may wait on the same connection for its
// next frame; SO_RCVTIMEO bounds that wait. A socket that refuses the bound
// must not be waited on, or an idle peer would hold the thread.
//
// Thread-safe: no state.
#ifndef HIDL_SERVER_LINGERTIMEOUT_H
#define HIDL_SERVER_LINGERTIMEOUT_H

#include <cstdint>
#include <string>

namespace android::hardware::details {

// After its reply a thread waits this long on the same connection for its
// next frame (a busy client is served without a trip through the epoll set),
// while another thread still waits on the set for everyone else.
constexpr int64_t kLingerUs = 2000;

/**
 * Sets fd's receive timeout to lingerUs; on failure logs a warning naming
 * the service and returns false (serve the connection without lingering).
 */
bool boundLinger(int fd, int64_t lingerUs, const std::string& serviceName);

}  // namespace android::hardware::details

#endif  // HIDL_SERVER_LINGERTIMEOUT_H
