// Who made an accepted connection, read once from the kernel at accept: the
// credentials, a pidfd of the process and the key that tells it from every
// other. The connection stays counted and known by them wherever its fd is
// passed later, and a pid handed out again never takes its place.
//
// Thread-compatible: a value that moves into its connection.
#ifndef HIDL_SERVER_PEERPROCESS_H
#define HIDL_SERVER_PEERPROCESS_H

#include <android-base/unique_fd.h>
#include <hidl/SocketTransport.h>
#include <posix/ProcessFd.h>

namespace android::hardware::details {

struct PeerProcess {
    /** pid 0 for a process in a pid namespace this one cannot see. */
    PeerCredentials credentials;
    /** The connecting process; below 0 when the kernel gives none. */
    android::base::unique_fd pidFd;
    zylvndhal::posix::ProcessKey key = 0;
};

/**
 * Reads the peer of the accepted Unix socket whose SO_PEERCRED credentials
 * are read already: SO_PEERPIDFD (Linux 6.5 and later) or, before it, a
 * pidfd opened from the pid.
 */
PeerProcess readPeerProcess(int socket, const PeerCredentials& credentials);

}  // namespace android::hardware::details

#endif  // HIDL_SERVER_PEERPROCESS_H
