// The queue methods: each takes the service lock and calls the storage
// component's queue channel.
#include <memory>
#include <mutex>
#include <string>

#include "ZylvndhalImpl.h"
#include "stats/CallRecord.h"
#include "storage/QueueChannel.h"

namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation {

Return<bool> ZylvndhalImpl::configure(const MQDescriptorSync<uint8_t>& descriptor) {
    stats::CallRecord record(stats::Method::kConfigure, 0);
    // The replaced owner's watcher may be waiting for the lock: it is
    // stopped only after the lock is released.
    std::unique_ptr<QueueOwner> replacedOwner;
    std::lock_guard<std::mutex> lock(mLock);
    return record.answer(
            storage::attachQueue(mLock, {mFmqSync, mQueueOwner}, descriptor, &replacedOwner));
}

Return<bool> ZylvndhalImpl::request_read(const hidl_string& path, int32_t count) {
    stats::CallRecord record(stats::Method::kRequestRead, path.size() + sizeof(count));
    std::lock_guard<std::mutex> lock(mLock);
    return record.answer(
            storage::readQueueInto(mLock, {mFmqSync, mQueueOwner}, std::string(path), count));
}

}  // namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation
