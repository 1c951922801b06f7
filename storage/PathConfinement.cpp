// Confinement of a caller's path to the vendor data root.
#include <cstring>

#include "ConfinedPath.h"

namespace vendor::tevo::hardware::zylvndhal::storage {

namespace {

constexpr size_t kRootLength = sizeof(kVendorDataRoot) - 1;

Status refusedPath() {
    return Status::failure(Status::Doing::kConfining, EACCES);
}

}  // namespace

// The file system sees the path only up to a zero byte, but a ".." behind
// it still refuses.
ConfinedPath ConfinedPath::fromClient(std::string_view path) {
    if (V1_0::protocol::pathFault(path) != V1_0::protocol::PathFault::kNone) {
        return ConfinedPath({}, refusedPath());
    }
    return ConfinedPath(path, Status::ok());
}

ConfinedPath ConfinedPath::fromAbsolute(const char* path) {
    if (std::strncmp(path, kVendorDataRoot, kRootLength) != 0 ||
        (path[kRootLength] != '/' && path[kRootLength] != '\0')) {
        return ConfinedPath({}, refusedPath());
    }
    return ConfinedPath(path + kRootLength, Status::ok());
}

std::string ConfinedPath::absolute() const {
    std::string text;
    if (!isConfined()) return text;
    text.reserve(kRootLength + mBelow.size());
    text.append(kVendorDataRoot).append(mBelow);
    return text;
}

}  // namespace vendor::tevo::hardware::zylvndhal::storage
