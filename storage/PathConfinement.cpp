// Confinement of a caller's path to the vendor data root.
#include "DropboxPath.h"
#include "Storage.h"

namespace vendor::tevo::hardware::zylvndhal::storage {

// The file system sees the path only up to a zero byte, but a ".." behind
// it still refuses.
std::string confinePath(std::string path) {
    if (path.empty() || path[0] != '/' || path.find("..") != std::string::npos) {
        return std::string();
    }
    path.insert(0, kVendorDataRoot);
    return path;
}

}  // namespace vendor::tevo::hardware::zylvndhal::storage
