#include "Instances.h"

#include <dirent.h>
#include <hidl/SocketTransport.h>
#include <sys/stat.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/IZylvndhal.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace zylconformance {

namespace {

using ::vendor::tevo::hardware::zylvndhal::V1_0::IZylvndhal;

bool isSocket(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

// A socket left by a killed service refuses the connection.
bool answers(const std::string& instance) {
    return IZylvndhal::tryGetService(instance) != nullptr;
}

std::string sanitized(const std::string& instance) {
    std::string name = instance;
    std::replace_if(
            name.begin(), name.end(), [](unsigned char c) { return std::isalnum(c) == 0; }, '_');
    return name;
}

}  // namespace

std::vector<std::string>& instances() {
    static std::vector<std::string> list;
    return list;
}

std::vector<std::string> answeringInstances() {
    const std::string directory = ::android::hardware::details::socketDirectory();
    const std::string prefix = std::string(IZylvndhal::descriptor) + "-";
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(directory.c_str()), closedir);
    std::vector<std::string> found;
    if (dir == nullptr) return found;
    while (const dirent* entry = readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string instance = name.substr(prefix.size());
        std::string refusal;
        const std::string path = ::android::hardware::details::socketPath(IZylvndhal::descriptor,
                                                                          instance, &refusal);
        if (path.empty() || !isSocket(path) || !answers(instance)) continue;
        found.push_back(instance);
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::string instanceTestName(const ::testing::TestParamInfo<std::string>& info) {
    const std::string name = sanitized(info.param);
    const std::vector<std::string>& all = instances();
    for (size_t i = 0; i < info.index && i < all.size(); ++i) {
        if (sanitized(all[i]) == name) return name + "_" + std::to_string(info.index);
    }
    return name;
}

}  // namespace zylconformance
