#include <hidl/SocketTransport.h>
#include <hidl/transport/ClientConnect.h>
#include <sys/un.h>

#include <algorithm>
#include <cstdlib>

namespace android::hardware::details {

namespace {

// The longest name next to a socket: its ".lock" file and its ".new" twin.
constexpr size_t kLongestSuffix = sizeof(".lock") - 1;

bool endsWith(const std::string& text, const char* suffix) {
    const std::string tail(suffix);
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool isInstanceCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

}  // namespace

std::string socketDirectory() {
    const char* dir = std::getenv("HIDL_SOCKET_DIR");
    return dir != nullptr && dir[0] != '\0' ? dir : kDefaultSocketDir;
}

size_t maxInstanceLengthUnder(const std::string& dir, const std::string& fqName) {
    // The path and its longest suffix, then the address's terminating NUL.
    const size_t prefix = dir.size() + 1 + fqName.size() + 1;
    const size_t room = sizeof(sockaddr_un{}.sun_path) - 1 - kLongestSuffix;
    return prefix >= room ? 0 : std::min(kMaxInstanceLength, room - prefix);
}

std::string socketPath(const std::string& fqName, const std::string& instance, std::string* error) {
    if (instance.empty() || instance.size() > kMaxInstanceLength || instance[0] == '.') {
        *error = "instance name must have 1 to " + std::to_string(kMaxInstanceLength) +
                 " characters and must not start with '.'";
        return "";
    }
    for (char c : instance) {
        if (!isInstanceCharacter(c)) {
            *error = "instance name may hold only letters, digits, '.', '_' and '-'";
            return "";
        }
    }
    // Such a name would be another instance's lock file or the socket it is
    // about to rename into place, which serving that instance removes.
    if (endsWith(instance, ".lock") || endsWith(instance, ".new")) {
        *error = "instance name must not end in \".lock\" or \".new\"";
        return "";
    }
    std::string path = socketDirectory() + "/" + fqName + "-" + instance;
    if (instance.size() > maxInstanceLengthUnder(socketDirectory(), fqName)) {
        *error = "socket path " + path + " is too long for a Unix socket";
        return "";
    }
    return path;
}

}  // namespace android::hardware::details
