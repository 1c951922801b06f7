#include "PeerProcess.h"

#include "../SocketTrust.h"

namespace android::hardware::details {

bool readPeerProcess(int socket, PeerProcess* peer) {
    if (!socketPeer(socket, &peer->credentials)) return false;
    peer->pidFd = zylvndhal::posix::peerProcessFd(socket);
    // Older kernels: the pid may have been handed out again since the
    // connect, a window the pidfd of the socket does not have.
    if (peer->pidFd < 0) peer->pidFd = zylvndhal::posix::openProcessFd(peer->credentials.pid);
    peer->key = zylvndhal::posix::processKey(peer->pidFd.get(), peer->credentials.pid);
    return true;
}

}  // namespace android::hardware::details
