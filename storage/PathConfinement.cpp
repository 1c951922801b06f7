// Confinement of a caller's path to the vendor data root.
#include "DropboxPath.h"
#include "ZylvndhalImpl.h"

namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation {

// Every stored byte counts, those after a zero byte too: the file system
// sees the path only up to that byte, but a ".." behind it still refuses.
Return<std::string> ZylvndhalImpl::validate_path(std::string path) {
    if (protocol::pathFault(path) != protocol::PathFault::kNone) return std::string();
    path.insert(0, kVendorDataRoot);
    return path;
}

}  // namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation
