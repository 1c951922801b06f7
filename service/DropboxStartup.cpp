/*
 * Sets the dropbox's limits and runs a thread that keeps its count current. keepCount scans the
 * data root once at the start, then again on request, when the root's generation changes, or while
 * there is no count. Figures and failures go into the shared dropboxUsage(), where the service's
 * calls and dumps read them. The destructor sets mStop, wakes the thread and joins it, so the
 * thread never outlives the members it reads.
 */
#include "DropboxStartup.h"

#include <android-base/unique_fd.h>
#include <fcntl.h>
#include <log/log.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/ServiceTexts.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "CallContext.h"
#include "storage/DropboxPath.h"
#include "storage/DropboxScan.h"

namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation {

namespace {

using storage::countDropbox;
using storage::DropboxScanLimits;
using storage::DropboxScanResult;
using storage::DropboxUsage;
using storage::kVendorDataRoot;

// How often the keeping thread looks at its stop flag while no count is asked for.
constexpr std::chrono::milliseconds kStopCheck{500};

unsigned long long ull(uint64_t value) {
    return static_cast<unsigned long long>(value);
}

// counted: what the count came to, the writes made while it ran included.
void logFirstScan(const DropboxScanResult& result, const storage::DropboxFigures& counted) {
    if (result.complete) {
        ALOGI(texts::kLeftoversRemoved, result.leftoversRemoved, ull(counted.bytes),
              ull(counted.files));
        return;
    }
    ALOGI(texts::kLeftoversRemovedCountCut, result.leftoversRemoved, ull(counted.bytes),
          ull(counted.files), result.directoriesTooDeep);
}

}  // namespace

DropboxStartup::DropboxStartup(const storage::DropboxLimits& limits) {
    dropboxUsage().setLimits(limits);
    // The file system stamps entries with the coarse clock: what this
    // process makes from now on is never older than this.
    clock_gettime(CLOCK_REALTIME_COARSE, &mStartedAt);
    // Started last, because keepCount hands mStartedAt to the scan.
    mScan = std::thread(&DropboxStartup::keepCount, this);
}

DropboxStartup::~DropboxStartup() {
    mStop.store(true, std::memory_order_relaxed);
    // The flag is set before the wake, so the woken thread finds it already raised.
    dropboxUsage().wakeRecount();
    mScan.join();
}

void DropboxStartup::keepCount() {
    DropboxUsage& usage = dropboxUsage();
    std::string lastFailure;
    uint64_t rootGeneration = storage::dropboxRootGeneration();
    for (bool first = true; !mStop.load(std::memory_order_relaxed); first = false) {
        usage.flushLogLimits();
        // Without a count, it is tried again now and then: the root may come later.
        if (!first && !usage.takeRecountRequest(kStopCheck) &&
            usage.countState() != storage::CountState::kNotCounted &&
            storage::dropboxRootGeneration() == rootGeneration) {
            // Idle pass: no recount was asked for, the state is not kNotCounted and the root is
            // the same. takeRecountRequest comes first among the later tests, so its wait also
            // paces the retries after a failed open.
            continue;
        }
        if (storage::dropboxRootGeneration() != rootGeneration &&
            usage.countState() == storage::CountState::kCounted) {
            ALOGW(texts::kRecounting, texts::kRootReplaced);
        }
        // Read before the root is opened: a replacement during the scan then differs from this
        // value and leads to another count.
        rootGeneration = storage::dropboxRootGeneration();
        if (mStop.load(std::memory_order_relaxed)) break;
        android::base::unique_fd root(
                open(kVendorDataRoot, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!root.ok()) {
            const char* error = std::strerror(errno);
            const std::string failure = std::string(kVendorDataRoot) + ": " + error;
            // A repeated failure is logged once, though countFailed gets it on each retry. A
            // successful open clears lastFailure, so a later failure is logged anew.
            if (failure != lastFailure) {
                ALOGW(texts::kCannotCount, kVendorDataRoot, error);
                lastFailure = failure;
            }
            usage.countFailed(failure);
            continue;
        }
        lastFailure.clear();
        // Noted before the scan, since it asks whether a count existed earlier; that picks the log
        // line below.
        const bool counted = usage.countState() == storage::CountState::kCounted;
        const DropboxScanResult result =
                countDropbox(usage, root.get(), mStartedAt, DropboxScanLimits{}, &mStop);
        if (mStop.load(std::memory_order_relaxed)) break;
        const storage::DropboxFigures figures = usage.figures();
        if (!counted) {
            logFirstScan(result, figures);
        } else {
            ALOGI(texts::kCountedAgain, ull(figures.bytes), ull(figures.files));
        }
    }
}

}  // namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation
