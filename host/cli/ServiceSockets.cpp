#include "ServiceSockets.h"

#include <dirent.h>
#include <grp.h>
#include <hidl/SocketTransport.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/IZylvndhal.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace zylvndhal::cli {
namespace {

using ::vendor::tevo::hardware::zylvndhal::V1_0::IZylvndhal;
namespace transport = android::hardware;

// "user NAME (uid N)", or "uid N" for a uid without a name here.
std::string userText(uid_t uid) {
    const passwd* entry = getpwuid(uid);
    const std::string number = "uid " + std::to_string(uid);
    return entry != nullptr ? std::string("user ") + entry->pw_name + " (" + number + ")" : number;
}

std::string groupText(gid_t gid) {
    const group* entry = getgrgid(gid);
    const std::string number = "gid " + std::to_string(gid);
    return entry != nullptr ? std::string("group ") + entry->gr_name + " (" + number + ")" : number;
}

// The group's members get in from their next login on.
std::string joinHint(gid_t gid) {
    const group* socketGroup = getgrgid(gid);
    if (socketGroup == nullptr) return "";
    const passwd* self = getpwuid(geteuid());
    const std::string user = self != nullptr ? self->pw_name : "USER";
    return ", or add " + user + " to the group (usermod -aG " + socketGroup->gr_name + " " + user +
           ", then log in again)";
}

}  // namespace

// A service's socket is "<fqName>-<instance>" in the socket directory.
std::vector<std::string> registeredInstances(std::string* error) {
    const std::string directory = transport::socketDirectory();
    std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(directory.c_str()), closedir);
    std::vector<std::string> instances;
    if (listing == nullptr) {
        // A directory that does not exist gives an empty list and leaves *error untouched; another
        // failure, such as a missing permission, sets it.
        if (errno != ENOENT) *error = "cannot read " + directory + ": " + std::strerror(errno);
        return instances;
    }
    const std::string prefix = std::string(IZylvndhal::descriptor) + "-";
    while (const dirent* entry = readdir(listing.get())) {
        const std::string name = entry->d_name;
        if (name.rfind(prefix, 0) != 0) continue;
        const std::string instance = name.substr(prefix.size());
        std::string nameError;
        struct stat status {};
        const std::string path = directory + "/" + name;
        // The path built from the instance name must equal the entry's own path, so an entry that
        // the transport would not look for under this name is skipped. lstat does not follow
        // links, so a symbolic link to a socket is left out as well.
        if (transport::socketPath(IZylvndhal::descriptor, instance, &nameError) == path &&
            lstat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode)) {
            instances.push_back(instance);
        }
    }
    std::sort(instances.begin(), instances.end());
    return instances;
}

// The service made its socket, so the socket's owner is the service's user.
std::optional<std::string> socketDenial(const std::string& instance, const std::string& program) {
    std::string nameError;
    const std::string socket = transport::socketPath(IZylvndhal::descriptor, instance, &nameError);
    struct stat status {};
    if (socket.empty() || lstat(socket.c_str(), &status) != 0) return std::nullopt;
    if (access(socket.c_str(), R_OK | W_OK) == 0 || errno != EACCES) return std::nullopt;
    return "may not open the socket " + socket + " of " + IZylvndhal::descriptor + "/" + instance +
           ": " + std::strerror(EACCES) + "; it lets in only " + userText(status.st_uid) + " and " +
           groupText(status.st_gid) + " (the service's user and group): run " + program +
           " as one of them, or as root" + joinHint(status.st_gid);
}

}  // namespace zylvndhal::cli
