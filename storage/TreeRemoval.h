// Removal of everything inside a directory, at any depth, with a bounded
// number of open descriptors and bounded memory. The walk keeps at most
// kMaxOpenLevels directories open; a directory found below the deepest of
// them is first moved up into the emptied directory under a hidden name
// (".zylvndhal-rm-" and its inode number), where a later pass over the tree
// takes it. The walk never goes up through "..": every directory it acts in
// was opened on the way down. Entries are unlinked, never followed.
//
// Thread-safety: stateless; safe on any number of threads, but two removals
// of one tree contend for its entries.
#ifndef ZYLVNDHAL_STORAGE_TREEREMOVAL_H
#define ZYLVNDHAL_STORAGE_TREEREMOVAL_H

#include <cerrno>
#include <cstddef>

namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation {

/** Directories the walk holds open at most, the emptied one included. */
inline constexpr size_t kMaxOpenLevels = 16;

enum class TreeRemovalOutcome {
    /** Everything that the file system let go is gone. */
    kFinished,
    /**
     * The service ran out of descriptors or memory: entries that could have
     * been removed remain.
     */
    kCutShort,
};

/** Whether an errno value says the service itself ran out of descriptors or memory. */
inline bool isOwnResourceError(int error) {
    return error == EMFILE || error == ENFILE || error == ENOMEM;
}

/**
 * Removes every entry inside the directory open as dirFd; the directory
 * itself stays. An entry that cannot be removed stays, and so do the
 * directories above it (below kMaxOpenLevels levels, under its hidden name
 * in dirFd's directory). Such failures are not reported.
 */
TreeRemovalOutcome emptyDirectoryTree(int dirFd);

}  // namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation

#endif  // ZYLVNDHAL_STORAGE_TREEREMOVAL_H
