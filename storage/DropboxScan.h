// One walk over the whole dropbox, as the service starts: it removes what an
// earlier run of the service left under its hidden names (a killed write's
// new file, a killed removal's moved-up directory) and counts the regular
// files that stay and their bytes.
//
// Only entries of the exact hidden shapes (HiddenNames.h) that last changed
// before the scan's start time are removed, so the writes and removals of
// the running service, which may hold such names for a moment, are never
// touched. The walk holds at most maxOpenLevels directories open, never
// follows a link, and stops at its deadline or when asked; either way the
// result says it did not see everything.
//
// Thread-safety: stateless; one scan per tree at a time.
#ifndef ZYLVNDHAL_STORAGE_DROPBOXSCAN_H
#define ZYLVNDHAL_STORAGE_DROPBOXSCAN_H

#include <time.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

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
 */
DropboxScanResult scanDropbox(int topFd, const timespec& startedAt,
                              const DropboxScanLimits& limits = {},
                              const std::atomic<bool>* stop = nullptr);

}  // namespace vendor::tevo::hardware::zylvndhal::storage

#endif  // ZYLVNDHAL_STORAGE_DROPBOXSCAN_H
