// Resolution of a confined path below the vendor data root without following
// symbolic links: each directory below the root is opened with O_NOFOLLOW
// from a descriptor of its parent, so a link planted in the tree can never
// lead an operation outside the root.
//
// Thread-safety: stateless; safe on any number of threads.
#ifndef ZYLVNDHAL_STORAGE_DROPBOXPATH_H
#define ZYLVNDHAL_STORAGE_DROPBOXPATH_H

#include <android-base/unique_fd.h>

#include <string>

namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation {

/** The vendor data root, with no separator at its end. */
inline constexpr char kVendorDataRoot[] = "/data/vendor/pomu";

/** Where an operation on a confined path acts: a name in an open directory. */
struct DropboxEntry {
    /** The directory that holds the entry, open for lookups only (O_PATH). */
    android::base::unique_fd parent;
    /** The last name of the path; empty when the path names the root itself. */
    std::string name;
    /** The path ended with a separator or ".", so the entry must be a directory. */
    bool mustBeDirectory = false;
    /**
     * The last name was ".": the path names the directory itself, which
     * exists already and cannot be removed under that name.
     */
    bool namesItself = false;

    bool isRoot() const { return name.empty(); }
};

/**
 * Opens the parent directory of path for lookups, searching the directories
 * on the way without listing them. path is a confined path as the file
 * system sees it (up to its first zero byte). Once the path has been taken
 * apart, entry's name and flags are filled even when a directory on the way
 * cannot be opened.
 *
 * @return 0 and fills entry, or an errno value: ENAMETOOLONG beyond PATH_MAX,
 *         ELOOP or ENOTDIR when a directory on the way is a link or no
 *         directory, EACCES for a path outside the root, or what openat says.
 */
int resolveDropboxPath(const char* path, DropboxEntry* entry);

/**
 * Opens the entry itself as a directory for listing, never following a link.
 * @return the descriptor, or an invalid one with errno set.
 */
android::base::unique_fd openDropboxDirectory(const DropboxEntry& entry);

}  // namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation

#endif  // ZYLVNDHAL_STORAGE_DROPBOXPATH_H
