/*
 * Tests the service's fixed paths against the file system and turns each problem into a sentence
 * for the start log. deviceLayout() supplies the paths, and missingPieces() checks a layout
 * without changing anything on disk, using unwritableDirectory() for the two directories. The
 * shared directory is looked at only when the root passes, so a result holds at most two
 * sentences.
 */
#include "StartChecks.h"

#include <sys/stat.h>
#include <unistd.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/VendorDataProtocol.h>

#include <cerrno>
#include <cstring>

namespace vendor::tevo::hardware::zylvndhal::host {
namespace {

namespace protocol = ::vendor::tevo::hardware::zylvndhal::V1_0::protocol;

// Why entries cannot be made in the directory at path, or nothing when they can.
std::string unwritableDirectory(const std::string& path) {
    // stat follows symbolic links, so a link to a directory passes as one.
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return std::strerror(errno);
    if (!S_ISDIR(status.st_mode)) return "it is not a directory";
    // Making an entry needs both write and search permission on the directory.
    if (access(path.c_str(), W_OK | X_OK) != 0) {
        // Saved first, because building the strings below may change errno.
        const int errnum = errno;
        return std::string("this process may not write it (") + std::strerror(errnum) +
               "; the service runs as uid " + std::to_string(geteuid()) + ", gid " +
               std::to_string(getegid()) + ")";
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
        missing.push_back("dropbox root " + layout.dropboxRoot + ": " + root +
                          "; every dropbox call will fail until it is a directory the service "
                          "may write");
    } else {
        // In deviceLayout() this directory lies below the root, so an unusable root would only be
        // reported twice.
        const std::string shared = unwritableDirectory(layout.sharedDirectory);
        if (!shared.empty()) {
            missing.push_back("shared directory " + layout.sharedDirectory + ": " + shared +
                              "; calls below it and the network statistics spool will "
                              "fail until the service may write it");
        }
    }
    struct stat status {};
    if (stat(layout.versionFile.c_str(), &status) != 0) {
        const int errnum = errno;
        missing.push_back("firmware version file " + layout.versionFile + ": " +
                          std::strerror(errnum) + "; the build identity will report nothing");
    } else if (!S_ISREG(status.st_mode)) {
        // No errno here: stat succeeded, and the path names something else, such as a directory.
        missing.push_back("firmware version file " + layout.versionFile +
                          ": it is not a regular file; the build identity will report nothing");
    }
    return missing;
}

}  // namespace vendor::tevo::hardware::zylvndhal::host
