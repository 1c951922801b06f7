// A listening socket handed down by the service manager (the socket
// activation protocol: LISTEN_PID names this process, LISTEN_FDS counts the
// descriptors from 3 on). The socket's file belongs to whoever made it; the
// process only accepts from it, and what waits in its backlog when the
// process ends is left for the next one.
//
// Thread-compatible: registration takes each socket once, on one thread.
#ifndef HIDL_SERVER_INHERITEDSOCKET_H
#define HIDL_SERVER_INHERITEDSOCKET_H

#include <android-base/unique_fd.h>

#include <string>

namespace android::hardware::details {

/**
 * The inherited listening Unix stream socket bound at path, made
 * non-blocking and close-on-exec; an invalid descriptor when none was
 * handed to this process.
 */
android::base::unique_fd takeInheritedSocket(const std::string& path);

}  // namespace android::hardware::details

#endif  // HIDL_SERVER_INHERITEDSOCKET_H
