#include <android-base/unique_fd.h>
#include <hidl/SocketTransport.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>

namespace android::hardware::details {

bool servicePeerCredentials(const char* fqName, const std::string& instance, PeerCredentials* peer,
                            std::string* error) {
    const std::string path = socketPath(fqName, instance, error);
    if (path.empty()) return false;
    android::base::unique_fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd < 0) {
        *error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    int connected;
    do {
        connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    } while (connected != 0 && errno == EINTR);
    if (connected != 0) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    ucred credentials = {};
    socklen_t length = sizeof(credentials);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        *error = std::string("SO_PEERCRED: ") + std::strerror(errno);
        return false;
    }
    peer->pid = credentials.pid;
    peer->uid = credentials.uid;
    peer->gid = credentials.gid;
    return true;
}

}  // namespace android::hardware::details
