#include "PeerProcess.h"

namespace android::hardware::details {

PeerProcess readPeerProcess(int socket, const PeerCredentials& credentials) {
    PeerProcess peer;
    peer.credentials = credentials;
    peer.pidFd = zylvndhal::posix::peerProcessFd(socket);
    // Older kernels: the pid may have been handed out again since the
    // connect, a window the pidfd of the socket does not have.
    if (peer.pidFd < 0) peer.pidFd = zylvndhal::posix::openProcessFd(credentials.pid);
    peer.key = zylvndhal::posix::processKey(peer.pidFd.get(), credentials.pid);
    return peer;
}

}  // namespace android::hardware::details
