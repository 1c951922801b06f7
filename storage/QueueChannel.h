// The shared-memory queue channel: configure attaches a client's queue,
// request_read stores bytes taken from it as a whole file. The queue, the
// process that attached it and the lock that guards both belong to the
// service object, which hands them to every call.
//
// Thread-safety: every function requires the lock it is given, which must
// be the one that guards the queue and its owner. The owner's watcher takes
// that lock to drop the queue once the owner has ended, so a replaced owner
// is destroyed only after the lock is released.
#ifndef ZYLVNDHAL_STORAGE_QUEUECHANNEL_H
#define ZYLVNDHAL_STORAGE_QUEUECHANNEL_H

#include <fmq/MessageQueue.h>
#include <hidl/MQDescriptor.h>
#include <posix/ThreadAnnotations.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "QueueOwner.h"

namespace vendor::tevo::hardware::zylvndhal::storage {

using ByteQueue =
        ::android::hardware::MessageQueue<uint8_t, ::android::hardware::kSynchronizedReadWrite>;

/** The service object's attached queue and the process that attached it. */
struct QueueSlot {
    std::unique_ptr<ByteQueue>& queue;
    std::unique_ptr<QueueOwner>& owner;
};

/**
 * configure: attaches the queue of descriptor for the calling process,
 * replacing the one attached before.
 * @param replacedOwner receives the earlier owner, for the caller to destroy
 *        once the lock is released
 * @return whether a usable queue is attached
 */
bool attachQueue(std::mutex& lock, QueueSlot slot,
                 const ::android::hardware::MQDescriptorSync<uint8_t>& descriptor,
                 std::unique_ptr<QueueOwner>* replacedOwner) REQUIRES(lock);

/** request_read: stores count queued bytes at a caller's path as a whole file. */
bool readQueueInto(std::mutex& lock, QueueSlot slot, const std::string& callerPath, int32_t count)
        REQUIRES(lock);

/** The queue's line of the service's dump. */
std::string describeQueue(std::mutex& lock, QueueSlot slot) REQUIRES(lock);

}  // namespace vendor::tevo::hardware::zylvndhal::storage

#endif  // ZYLVNDHAL_STORAGE_QUEUECHANNEL_H
