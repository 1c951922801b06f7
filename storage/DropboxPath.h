// Resolution of a confined path (ConfinedPath.h) without following
// symbolic links. The directory that holds the entry is opened in one
// openat2(RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS) from
// a held descriptor of the root; where the kernel lacks openat2, each
// directory below the root is opened with O_NOFOLLOW from a descriptor of its
// parent. Either way a link planted in the tree can never lead an operation
// outside the root.
//
// The root's descriptor is opened once and again whenever the root's path
// names another directory than the one held (the root was removed and made
// again, or replaced).
//
// Thread-safety: safe on any number of threads; the held root descriptor is
// shared under a lock of its own.
#ifndef ZYLVNDHAL_STORAGE_DROPBOXPATH_H
#define ZYLVNDHAL_STORAGE_DROPBOXPATH_H

#include <android-base/unique_fd.h>

#include <cstdint>
#include <string>

#include "ConfinedPath.h"
#include "Status.h"

namespace vendor::tevo::hardware::zylvndhal::storage {

/** How the directory that holds the entry is opened. */
enum class ParentAccess {
    /** For lookups only (O_PATH): it need only be searchable. */
    kLookup,
    /** Readable as well (O_RDONLY), so that it can be synced; it must be listable. */
    kSync,
};

/** Where an operation on a confined path acts: a name in an open directory. */
struct DropboxEntry {
    /** The directory that holds the entry, opened as resolveDropboxPath was asked. */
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
 * Opens the parent directory of path, searching the directories on the way
 * without listing them, as the file system sees the path (up to its first
 * zero byte). Once the path has been taken apart, entry's name and flags are
 * filled even when a directory on the way cannot be opened.
 *
 * @return ok and fills entry; a path that is not confined fails with its own
 *         status; else a failure of resolving: ENAMETOOLONG beyond PATH_MAX,
 *         ELOOP or ENOTDIR when a directory on the way is a link or no
 *         directory, EACCES for a ".." that could climb out, ENOENT when the
 *         root itself is missing, or what the open says.
 */
Status resolveDropboxPath(const ConfinedPath& path, DropboxEntry* entry,
                          ParentAccess access = ParentAccess::kLookup);

/**
 * How often the root's path was found naming another directory than the one
 * held: each time, what the dropbox holds may have changed wholesale.
 */
uint64_t dropboxRootGeneration();

/**
 * Opens the entry itself as a directory for listing into dir, never
 * following a link. @return ok, or the open's failure
 */
Status openDropboxDirectory(const DropboxEntry& entry, android::base::unique_fd* dir);

}  // namespace vendor::tevo::hardware::zylvndhal::storage

#endif  // ZYLVNDHAL_STORAGE_DROPBOXPATH_H
