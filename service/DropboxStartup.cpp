#include "DropboxStartup.h"

#include <android-base/unique_fd.h>
#include <fcntl.h>
#include <log/log.h>
#include <time.h>

#include <cerrno>
#include <cstring>

#include "storage/DropboxPath.h"
#include "storage/DropboxScan.h"

namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation {

namespace {

using storage::DropboxScanLimits;
using storage::DropboxScanResult;
using storage::kVendorDataRoot;
using storage::scanDropbox;

void logScan(const DropboxScanResult& result) {
    if (result.complete) {
        ALOGI("dropbox: %zu entries left by an earlier run removed", result.leftoversRemoved);
        return;
    }
    ALOGI("dropbox: %zu entries left by an earlier run removed; the scan did not see everything "
          "(%zu directories too deep, or cut short)",
          result.leftoversRemoved, result.directoriesTooDeep);
}

void scanRoot(timespec startedAt, const std::atomic<bool>* stop) {
    android::base::unique_fd root(
            open(kVendorDataRoot, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!root.ok()) {
        const int error = errno;
        ALOGI("dropbox: 0 entries left by an earlier run removed (%s: %s)", kVendorDataRoot,
              std::strerror(error));
        return;
    }
    logScan(scanDropbox(root.get(), startedAt, DropboxScanLimits{}, stop));
}

}  // namespace

DropboxStartup::DropboxStartup() {
    // The file system stamps entries with the coarse clock: what this
    // process makes from now on is never older than this.
    timespec startedAt = {};
    clock_gettime(CLOCK_REALTIME_COARSE, &startedAt);
    mScan = std::thread(scanRoot, startedAt, &mStop);
}

DropboxStartup::~DropboxStartup() {
    mStop.store(true, std::memory_order_relaxed);
    mScan.join();
}

}  // namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation
