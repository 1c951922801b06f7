#include "StartChecks.h"

#include <android-base/stringprintf.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/ServiceTexts.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/VendorDataProtocol.h>

#include <cerrno>
#include <cstring>

namespace vendor::tevo::hardware::zylvndhal::host {
namespace {

namespace protocol = ::vendor::tevo::hardware::zylvndhal::V1_0::protocol;
namespace texts = ::vendor::tevo::hardware::zylvndhal::V1_0::texts;
using ::android::base::StringPrintf;

// Why entries cannot be made in the directory at path, or nothing when they can.
std::string unwritableDirectory(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return std::strerror(errno);
    if (!S_ISDIR(status.st_mode)) return texts::kNotADirectory;
    if (access(path.c_str(), W_OK | X_OK) != 0) {
        const int errnum = errno;
        return StringPrintf(texts::kMayNotWrite, std::strerror(errnum), geteuid(), getegid());
    }
    return "";
}

}  // namespace

DeviceLayout deviceLayout() {
    return {protocol::kVendorDataRoot, protocol::kNetStatsSpoolDirectory,
            protocol::kFirmwareVersionFile};
}

std::vector<std::string> missingPieces(const DeviceLayout& layout) {
    std::vector<std::string> missing;
    const std::string root = unwritableDirectory(layout.dropboxRoot);
    if (!root.empty()) {
        missing.push_back(
                StringPrintf(texts::kRootUnusable, layout.dropboxRoot.c_str(), root.c_str()));
    } else {
        const std::string shared = unwritableDirectory(layout.sharedDirectory);
        if (!shared.empty()) {
            missing.push_back(StringPrintf(texts::kSharedUnusable, layout.sharedDirectory.c_str(),
                                           shared.c_str()));
        }
    }
    struct stat status {};
    if (stat(layout.versionFile.c_str(), &status) != 0) {
        const int errnum = errno;
        missing.push_back(StringPrintf(texts::kVersionFileUnusable, layout.versionFile.c_str(),
                                       std::strerror(errnum)));
    } else if (!S_ISREG(status.st_mode)) {
        missing.push_back(StringPrintf(texts::kVersionFileUnusable, layout.versionFile.c_str(),
                                       texts::kNotARegularFile));
    }
    return missing;
}

}  // namespace vendor::tevo::hardware::zylvndhal::host
