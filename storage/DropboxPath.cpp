#include "DropboxPath.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation {

namespace {

// Directories on the way are only searched, as the kernel's own walk does:
// one that may be searched but not listed still leads on.
constexpr int kPathFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int kListFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Names of the path below the root; "." and empty names (from "//") drop out
// as the kernel would drop them. A last name "." still counts for what the
// path names: the directory itself.
std::vector<std::string> splitNames(const char* below, bool* trailingSeparator, bool* lastIsDot) {
    std::vector<std::string> names;
    std::string name;
    *lastIsDot = false;
    for (const char* c = below;; ++c) {
        if (*c == '/' || *c == '\0') {
            if (!name.empty()) {
                *lastIsDot = name == ".";
                if (!*lastIsDot) names.push_back(name);
            }
            name.clear();
            if (*c == '\0') break;
        } else {
            name += *c;
        }
    }
    size_t length = std::strlen(below);
    *trailingSeparator = length > 0 && below[length - 1] == '/';
    return names;
}

}  // namespace

int resolveDropboxPath(const char* path, DropboxEntry* entry) {
    if (std::strlen(path) >= PATH_MAX) return ENAMETOOLONG;
    const size_t rootLength = sizeof(kVendorDataRoot) - 1;
    if (std::strncmp(path, kVendorDataRoot, rootLength) != 0 ||
        (path[rootLength] != '/' && path[rootLength] != '\0')) {
        return EACCES;
    }
    bool trailingSeparator = false;
    bool lastIsDot = false;
    std::vector<std::string> names = splitNames(path + rootLength, &trailingSeparator, &lastIsDot);
    for (const std::string& name : names) {
        if (name == "..") return EACCES;
    }
    entry->name = names.empty() ? std::string() : names.back();
    entry->mustBeDirectory = trailingSeparator || lastIsDot;
    entry->namesItself = lastIsDot;

    // The root's own path is opened as it stands.
    android::base::unique_fd dir(open(kVendorDataRoot, kPathFlags & ~O_NOFOLLOW));
    if (dir.get() < 0) return errno;
    for (size_t i = 0; i + 1 < names.size(); ++i) {
        android::base::unique_fd next(openat(dir.get(), names[i].c_str(), kPathFlags));
        if (next.get() < 0) return errno;
        dir = std::move(next);
    }
    entry->parent = std::move(dir);
    return 0;
}

android::base::unique_fd openDropboxDirectory(const DropboxEntry& entry) {
    const char* name = entry.isRoot() ? "." : entry.name.c_str();
    return android::base::unique_fd(openat(entry.parent.get(), name, kListFlags));
}

}  // namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation
