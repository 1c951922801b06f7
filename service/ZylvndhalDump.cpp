// The state dump that debug() of a served object shows.
#include <android-base/file.h>
#include <hidl/DebugDeadline.h>
#include <log/log.h>
#include <unistd.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/ServiceTexts.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "StatsDump.h"
#include "ZylvndhalImpl.h"
#include "storage/QueueChannel.h"
#include "storage/QueueOwner.h"

namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation {

namespace {

using ::android::hardware::hidl_handle;
using ::android::hardware::Void;

// A dump waits this long for a locking call to finish, then shows the rest;
// the other half of the transport's deadline is left for a slow reader.
constexpr auto kLockPatience = ::android::hardware::details::kDebugWriteDeadline / 2;

enum class DumpKind {
    kState,
    kStateAndStats,
    kStatsJson,
    kStatsTable,
    kStatsOpenMetrics,
    kHelp,
    kInvalid
};

DumpKind kindOf(const hidl_vec<hidl_string>& options) {
    if (options.size() == 0) return DumpKind::kState;
    if (options.size() == 1 && options[0] == "--help") return DumpKind::kHelp;
    if (options.size() == 1 && options[0] == "--stats") return DumpKind::kStateAndStats;
    if (options.size() != 2 || options[0] != "--stats") return DumpKind::kInvalid;
    if (options[1] == "--json") return DumpKind::kStatsJson;
    if (options[1] == "--table") return DumpKind::kStatsTable;
    if (options[1] == "--openmetrics") return DumpKind::kStatsOpenMetrics;
    return DumpKind::kInvalid;
}

void writeAll(int fd, const std::string& text) {
    if (!android::base::WriteStringToFd(text, fd)) {
        ALOGE(texts::kDumpCannotWrite, strerror(errno));
    }
}

// The lock's type is the class's, which has no timed wait: it is polled.
bool tryLockFor(std::mutex& lock, std::chrono::milliseconds patience)
        TRY_ACQUIRE(true, lock) NO_THREAD_SAFETY_ANALYSIS {
    // The steady clock keeps the wait unaffected by changes to the wall clock.
    const auto deadline = std::chrono::steady_clock::now() + patience;
    // The lock is tried before the time is checked, so even a patience of zero gets one attempt.
    // The wait can overrun the deadline by about one sleep.
    while (!lock.try_lock()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The caller now owns the mutex and has to release it.
    return true;
}

const char* registered(bool isSet) {
    return isSet ? texts::kRegistered : texts::kNotRegistered;
}

}  // namespace

Return<void> ZylvndhalImpl::dump(const hidl_handle& fd, const hidl_vec<hidl_string>& options) {
    if (fd.getNativeHandle() == nullptr || fd->numFds < 1 || fd->data[0] < 0) {
        ALOGE("%s", texts::kDumpNoFd);
        return Void();
    }
    const int out = fd->data[0];
    const DumpKind kind = kindOf(options);
    if (kind == DumpKind::kHelp) {
        writeAll(out, texts::kDebugHelp);
        return Void();
    }
    if (kind == DumpKind::kInvalid) {
        writeAll(out, std::string(texts::kInvalidOption) + "\n" + texts::kDebugHelp);
        return Void();
    }

    std::string text = std::string(IZylvndhal::descriptor) + "\n";
    // The queue is configure()'s to replace: it is looked at under the lock.
    QueueState queue;
    if (tryLockFor(mLock, kLockPatience)) {
        std::lock_guard<std::mutex> lock(mLock, std::adopt_lock);
        text += storage::describeQueue(mFmqSync.get(), mQueueOwner.get());
        queue = {true, mFmqSync != nullptr, mFmqSync != nullptr ? mQueueOwner->pid() : 0};
    } else {
        text += std::string(texts::kQueueUnknown) + "\n";
    }
    switch (kind) {
        case DumpKind::kStatsJson:
            writeAll(out, statsJson(queue));
            return Void();
        case DumpKind::kStatsTable:
            writeAll(out, statsTable(queue));
            return Void();
        case DumpKind::kStatsOpenMetrics:
            writeAll(out, statsOpenMetrics(queue));
            return Void();
        default:
            break;
    }
    text += std::string(texts::kDumpVersionText) + registered(mVersion != nullptr) + "\n";
    text += std::string(texts::kDumpCampaignEntry) + registered(mCampaignFn != nullptr) + "\n";
    text += std::string(texts::kDumpModuleEntry) + registered(mModuleFn != nullptr) + "\n";
    text += std::string(texts::kDumpStatusEntry) + registered(mStatusFn != nullptr) + "\n";
    if (kind == DumpKind::kStateAndStats) text += statsTable(queue);
    writeAll(out, text);
    return Void();
}

}  // namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation
