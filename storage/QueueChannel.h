// The shared-memory queue channel: configure attaches a client's queue,
// request_read stores bytes taken from it as a whole file. The queue, the
// process that attached it and the lock that guards both belong to the
// service object; a channel is a view of them for one call.
//
// Thread-safety: every member but the constructor requires the lock it was
// given. The owner's watcher takes that lock to drop the queue once the
// owner has ended, so a replaced owner is destroyed only after the lock is
// released.
#ifndef ZYLVNDHAL_STORAGE_QUEUECHANNEL_H
#define ZYLVNDHAL_STORAGE_QUEUECHANNEL_H

#include <fmq/MessageQueue.h>
#include <hidl/MQDescriptor.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "QueueOwner.h"

namespace vendor::tevo::hardware::zylvndhal::storage {

using ByteQueue =
        ::android::hardware::MessageQueue<uint8_t, ::android::hardware::kSynchronizedReadWrite>;

class QueueChannel {
  public:
    QueueChannel(std::mutex& lock, std::unique_ptr<ByteQueue>& queue,
                 std::unique_ptr<QueueOwner>& owner)
        : mLock(lock), mQueue(queue), mOwner(owner) {}

    /**
     * configure: attaches the queue of descriptor for the calling process,
     * replacing the one attached before.
     * @param replacedOwner receives the earlier owner, for the caller to
     *        destroy once the lock is released
     * @return whether a usable queue is attached
     */
    bool attach(const ::android::hardware::MQDescriptorSync<uint8_t>& descriptor,
                std::unique_ptr<QueueOwner>* replacedOwner);

    /** request_read: stores count queued bytes at a caller's path as a whole file. */
    bool readInto(const std::string& callerPath, int32_t count);

    /** The queue's line of the service's dump. */
    std::string describe() const;

  private:
    std::mutex& mLock;
    std::unique_ptr<ByteQueue>& mQueue;
    std::unique_ptr<QueueOwner>& mOwner;
};

}  // namespace vendor::tevo::hardware::zylvndhal::storage

#endif  // ZYLVNDHAL_STORAGE_QUEUECHANNEL_H
