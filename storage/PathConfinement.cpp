// Confinement of a caller's path to the vendor data root.
#include "DropboxPath.h"
#include "Storage.h"

namespace vendor::tevo::hardware::zylvndhal::storage {

// The file system sees the path only up to a zero byte, but a ".." behind
// it still refuses.
std::string confinePath(std::string_view path) {
    std::string confined;
    if (V1_0::protocol::pathFault(path) != V1_0::protocol::PathFault::kNone) return confined;
    confined.reserve(sizeof(kVendorDataRoot) - 1 + path.size());
    confined.append(kVendorDataRoot).append(path);
    return confined;
}

}  // namespace vendor::tevo::hardware::zylvndhal::storage
