// One walk over the whole dropbox, as the service starts and whenever it
// counts again: it removes what an earlier run of the service left under its
// hidden names (a killed write's new file, a killed removal's moved-up
// directory) and counts the regular files that stay and their bytes, all
// and per holding uid (EntryMark.h).
//
// Only the service's own entries under its hidden names are removed: the
// exact shapes (HiddenNames.h), carrying the service's mark (a new file is
// marked before it has a name, a moved-up directory before it moves, and its
// name is its own inode number), last changed before the scan's start time,
// so the writes and removals of the running service, which may hold such
// names for a moment, are never touched. What a client made under such
// names before they were refused carries no mark and stays.
//
// Each directory is read twice: once for its own files, counted while the
// dropbox's changes wait (DropboxUsage::DirectoryPass), once for the
// directories to go into. The walk holds at most maxOpenLevels directories
// open, never follows a link, and stops at its deadline or when asked;
// either way the result says it did not see everything.
//
// Thread-safety: stateless; one scan per tree at a time.
#ifndef ZYLVNDHAL_STORAGE_DROPBOXSCAN_H
#define ZYLVNDHAL_STORAGE_DROPBOXSCAN_H

#include <time.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>

#include "DropboxUsage.h"
#include "TreeRemoval.h"

namespace vendor::tevo::hardware::zylvndhal::storage {

struct DropboxScanLimits {
    /** Directories held open at once, the top included; at least 2. */
    size_t maxOpenLevels = kMaxOpenLevels;
    /** The scan gives up after this long. */
    std::chrono::milliseconds timeLimit{std::chrono::seconds(30)};
};

struct DropboxScanResult {
    /** Hidden files and directories of an earlier run that were removed. */
    size_t leftoversRemoved = 0;
    /** Regular files that stay, and the sum of their sizes. */
    uint64_t files = 0;
    uint64_t bytes = 0;
    /** The same per holding uid, when asked for (files without a mark are held by none). */
    std::map<uid_t, Holding> byUid;
    /** Directories deeper than the open levels allow, not looked into. */
    size_t directoriesTooDeep = 0;
    /** Every directory was read to its end (none too deep, no deadline, no stop, no error). */
    bool complete = true;
};

/**
 * Scans the tree inside the directory open as topFd.
 * @param startedAt entries whose status changed at or after this time
 *        (CLOCK_REALTIME) are the running service's and stay
 * @param stop when it turns true the scan ends early
 * @param usage when given, the count is made in step with its changes
 *        (beginCount, a DirectoryPass per directory); the caller ends it
 */
DropboxScanResult scanDropbox(int topFd, const timespec& startedAt,
                              const DropboxScanLimits& limits = {},
                              const std::atomic<bool>* stop = nullptr,
                              DropboxUsage* usage = nullptr);

/**
 * A whole count for usage: scans topFd's tree and ends the count with what
 * it saw (also when the scan was cut short: what it saw is a lower bound),
 * or gives the count up when stop turned true.
 */
DropboxScanResult countDropbox(DropboxUsage& usage, int topFd, const timespec& startedAt,
                               const DropboxScanLimits& limits = {},
                               const std::atomic<bool>* stop = nullptr);

}  // namespace vendor::tevo::hardware::zylvndhal::storage

#endif  // ZYLVNDHAL_STORAGE_DROPBOXSCAN_H
