/*
 * Finds out which process serves an instance by connecting to its socket and asking the kernel for
 * the peer's credentials. The connect is bounded by kGetServiceTimeoutMs, and the outcome tells a
 * failed connect from the other failures only as far as connectToService() does.
 */
#include <hidl/SocketTransport.h>
#include <hidl/transport/ClientConnect.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "SocketTrust.h"

namespace android::hardware::details {

bool servicePeerCredentials(const char* fqName, const std::string& instance, PeerCredentials* peer,
                            std::string* error, ConnectOutcome* outcome) {
    ConnectOutcome ignored;
    // A local stands in when the caller wants no outcome, so the writes below need no null check.
    if (outcome == nullptr) outcome = &ignored;
    *outcome = ConnectOutcome::kFailed;
    const std::string path = socketPath(fqName, instance, error);
    if (path.empty()) return false;
    ConnectResult connected =
            connectToService(path, std::chrono::steady_clock::now() +
                                           std::chrono::milliseconds(kGetServiceTimeoutMs));
    *outcome = connected.outcome;
    if (connected.outcome != ConnectOutcome::kConnected) {
        *error = connected.error;
        return false;
    }
    if (!socketPeer(connected.fd, peer)) {
        // Saved first, since building the message may change errno.
        const int errnum = errno;
        *outcome = ConnectOutcome::kFailed;
        *error = std::string("SO_PEERCRED: ") + std::strerror(errnum);
        return false;
    }
    return true;
}

bool socketPeer(int fd, PeerCredentials* peer) {
    ucred credentials = {};
    socklen_t length = sizeof(credentials);
    // On failure peer is left untouched and errno is still set for the caller to report.
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
    peer->pid = credentials.pid;
    peer->uid = credentials.uid;
    peer->gid = credentials.gid;
    return true;
}

std::string octalMode(mode_t mode) {
    char text[8];
    // The mask drops the file type: 0100660 gives "0660". At most four digits remain, so the text
    // fits.
    std::snprintf(text, sizeof(text), "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

}  // namespace android::hardware::details
