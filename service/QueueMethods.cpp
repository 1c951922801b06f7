// The queue methods: each takes the service lock and calls the storage
// component's queue channel, which hands the attached queue back to be kept
// here, where the owner's end drops it.
#include <log/log.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/ServiceTexts.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "CallContext.h"
#include "ZylvndhalImpl.h"
#include "stats/CallRecord.h"
#include "storage/QueueChannel.h"
#include "storage/QueueOwner.h"

namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation {

namespace texts = V1_0::texts;

Return<bool> ZylvndhalImpl::configure(const MQDescriptorSync<uint8_t>& descriptor) {
    stats::CallRecord record(stats::Method::kConfigure, 0);
    android::base::unique_fd ownerPidFd = holdCallingProcess();
    const pid_t ownerPid = CallingProcess().get().pid;
    // The replaced owner's watcher may be waiting for the lock: it is
    // stopped only after the lock is released.
    std::unique_ptr<QueueOwner> replacedOwner;
    std::lock_guard<std::mutex> lock(mLock);
    // Under the lock: an owner that ends at once is dropped only once kept.
    storage::AttachedQueue attached =
            storage::attachQueue(descriptor, std::move(ownerPidFd), ownerPid,
                                 [this](const QueueOwner* ended) { dropQueueOfEndedOwner(ended); });
    const bool usable = attached.queue != nullptr;
    // The new queue is complete before the earlier one goes.
    mFmqSync = std::move(attached.queue);
    replacedOwner = std::exchange(mQueueOwner, std::move(attached.owner));
    return record.answer(usable);
}

// On the owner's watcher thread, which the destructor and configure stop
// only outside the lock.
void ZylvndhalImpl::dropQueueOfEndedOwner(const QueueOwner* ended) {
    std::lock_guard<std::mutex> lock(mLock);
    // A configure since the end has replaced the queue already.
    if (mQueueOwner.get() != ended) return;
    ALOGI(texts::kQueueOwnerEnded, ended->pid());
    mFmqSync.reset();
}

Return<bool> ZylvndhalImpl::request_read(const hidl_string& path, int32_t count) {
    stats::CallRecord record(stats::Method::kRequestRead, path.size() + sizeof(count));
    const CallingProcess caller;
    std::lock_guard<std::mutex> lock(mLock);
    return record.answer(storage::readQueueInto(callWriteContext(record), caller.get(),
                                                mFmqSync.get(), mQueueOwner.get(),
                                                std::string(path), count));
}

}  // namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation
