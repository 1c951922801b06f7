// Removal of everything inside a directory, at any depth, with a bounded
// number of open descriptors and bounded memory. A walk keeps at most a given
// number of directories open; a directory found below the deepest of them is
// first moved up into the emptied directory under a hidden name
// (".zylvndhal-rm-" and its inode number), where a later pass over the tree
// takes it. The walk never goes up through "..": every directory it acts in
// was opened on the way down. Entries are unlinked, never followed.
//
// Thread-safety: stateless; safe on any number of threads, but two removals
// of one tree contend for its entries. The parallel removal's threads live
// only during the call.
#ifndef ZYLVNDHAL_STORAGE_TREEREMOVAL_H
#define ZYLVNDHAL_STORAGE_TREEREMOVAL_H

#include <cerrno>
#include <cstddef>

#include "Status.h"

namespace vendor::tevo::hardware::zylvndhal::storage {

class DropboxUsage;

/** Directories one walk holds open at most, the emptied one included. */
inline constexpr size_t kMaxOpenLevels = 16;

/** Workers of the parallel removal, and the directories each holds open. */
inline constexpr size_t kRemovalThreads = 4;
inline constexpr size_t kWorkerOpenLevels = kMaxOpenLevels / kRemovalThreads;
static_assert(kWorkerOpenLevels >= 2, "a walk of one level would never move a directory up");
/** The parallel removal's descriptors: its listing, and per worker its subtree and levels. */
inline constexpr size_t kMaxParallelRemovalDescriptors =
        1 + kRemovalThreads * (1 + kWorkerOpenLevels);

/** Whether an errno value says the service itself ran out of descriptors or memory. */
inline bool isOwnResourceError(int error) {
    return error == EMFILE || error == ENFILE || error == ENOMEM;
}

/**
 * Removes every entry inside the directory open as dirFd; the directory
 * itself stays. The regular files removed leave account, unless it is null
 * (what was never counted, such as an earlier run's leftovers). An entry
 * that cannot be removed stays, and so do the directories above it (below
 * maxOpenLevels levels, under its hidden name in dirFd's directory). Such
 * failures are not reported.
 * @param maxOpenLevels directories held open at most; at least 2
 * @return ok when everything that the file system let go is gone; else the
 *         failure (isOwnResourceError) that left entries which could have
 *         been removed: the service ran out of descriptors or memory
 */
Status emptyDirectoryTree(int dirFd, DropboxUsage* account, size_t maxOpenLevels = kMaxOpenLevels);

/**
 * As emptyDirectoryTree, by kRemovalThreads workers: the calling thread lists
 * dirFd's directory, unlinks what is no directory and hands each directory to
 * a worker, which empties it with kWorkerOpenLevels levels and removes it.
 * The workers start at the first directory found. What is left after them
 * is taken as emptyDirectoryTree takes it, which is also the whole way for
 * the directories when no worker can start.
 */
Status emptyDirectoryTreeInParallel(int dirFd, DropboxUsage* account);

}  // namespace vendor::tevo::hardware::zylvndhal::storage

#endif  // ZYLVNDHAL_STORAGE_TREEREMOVAL_H
