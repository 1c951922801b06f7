#include "ServiceAccess.h"

#include <dirent.h>
#include <hidl/SocketTransport.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace zylvndhal::cli {

using ::vendor::tevo::hardware::zylvndhal::V1_0::IZylvndhal;

android::sp<IZylvndhal> connectToService(const GlobalOptions& options, std::string* whyNot) {
    std::string nameError;
    const std::string socket = android::hardware::details::socketPath(IZylvndhal::descriptor,
                                                                      options.instance, &nameError);
    if (socket.empty()) {
        *whyNot = "instance " + options.instance + ": " + nameError;
        return nullptr;
    }
    android::sp<IZylvndhal> service = options.wait ? IZylvndhal::getService(options.instance)
                                                   : IZylvndhal::tryGetService(options.instance);
    if (service == nullptr) {
        *whyNot = std::string("no service ") + IZylvndhal::descriptor + "/" + options.instance +
                  " at " + socket + (options.wait ? " (waited for it)" : "") +
                  "; is vendor.tevo.hardware.zylvndhal@1.0-service running with this instance"
                  " and HIDL_SOCKET_DIR?";
    }
    return service;
}

// A service's socket is "<fqName>-<instance>" in the socket directory.
std::vector<std::string> registeredInstances(std::string* error) {
    const std::string directory = android::hardware::details::socketDirectory();
    std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(directory.c_str()), closedir);
    std::vector<std::string> instances;
    if (listing == nullptr) {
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
        if (android::hardware::details::socketPath(IZylvndhal::descriptor, instance, &nameError) ==
                    path &&
            lstat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode)) {
            instances.push_back(instance);
        }
    }
    std::sort(instances.begin(), instances.end());
    return instances;
}

}  // namespace zylvndhal::cli
