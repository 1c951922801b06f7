#include <hidl/SocketTransport.h>
#include <hidl/transport/ClientConnect.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace android::hardware::details {

bool servicePeerCredentials(const char* fqName, const std::string& instance, PeerCredentials* peer,
                            std::string* error) {
    const std::string path = socketPath(fqName, instance, error);
    if (path.empty()) return false;
    ConnectResult connected =
            connectToService(path, std::chrono::steady_clock::now() +
                                           std::chrono::milliseconds(kGetServiceTimeoutMs));
    if (connected.outcome != ConnectOutcome::kConnected) {
        *error = connected.error;
        return false;
    }
    ucred credentials = {};
    socklen_t length = sizeof(credentials);
    if (getsockopt(connected.fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        *error = std::string("SO_PEERCRED: ") + std::strerror(errno);
        return false;
    }
    peer->pid = credentials.pid;
    peer->uid = credentials.uid;
    peer->gid = credentials.gid;
    return true;
}

}  // namespace android::hardware::details
