// The shared-memory queue channel: configure attaches a client's queue,
// request_read stores bytes taken from it as a whole file. The queue and the
// process that attached it are handed back to the service object, which
// keeps them, guards them and watches for the owner's end; every call is
// told who calls and what the write is charged to.
//
// Thread-safety: attachQueue is stateless. readQueueInto and describeQueue
// read and consume the queue they are given: the caller serialises them
// with every replacement of that queue.
#ifndef ZYLVNDHAL_STORAGE_QUEUECHANNEL_H
#define ZYLVNDHAL_STORAGE_QUEUECHANNEL_H

#include <android-base/unique_fd.h>
#include <fmq/MessageQueue.h>
#include <hidl/MQDescriptor.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "QueueOwner.h"
#include "WriteContext.h"

namespace vendor::tevo::hardware::zylvndhal::storage {

using ByteQueue =
        ::android::hardware::MessageQueue<uint8_t, ::android::hardware::kSynchronizedReadWrite>;

/** The process whose call this is, as the transport knows it. */
struct CallerProcess {
    pid_t pid = 0;
    /** Borrowed for the call; below 0 when the transport gave none. */
    int pidFd = -1;
    /** Its process key (posix/ProcessFd.h). */
    uint64_t key = 0;
};

/** An attached queue and the process that attached it: both set, or neither. */
struct AttachedQueue {
    std::unique_ptr<ByteQueue> queue;
    std::unique_ptr<QueueOwner> owner;
};

/**
 * configure: maps the queue of descriptor and holds its attaching process.
 * @param ownerPidFd a pidfd of the attaching process, taken over
 * @param ownerPid its pid as it reads here
 * @param onEnd runs on the owner's watcher thread once that process has
 *        ended, which may be before this returns: what it locks, the caller
 *        holds until it has kept the queue
 * @return the queue and its owner; neither (logged) when no usable queue can be had
 */
AttachedQueue attachQueue(const ::android::hardware::MQDescriptorSync<uint8_t>& descriptor,
                          android::base::unique_fd ownerPidFd, pid_t ownerPid,
                          QueueOwner::EndCallback onEnd);

/**
 * request_read: stores count bytes of queue (attached by owner; null when none
 * is) at a caller's path as a whole file, for caller.
 */
bool readQueueInto(const WriteContext& context, const CallerProcess& caller, ByteQueue* queue,
                   const QueueOwner* owner, const std::string& callerPath, int32_t count);

/** The queue's line of the service's dump; queue null when none is attached. */
std::string describeQueue(const ByteQueue* queue, const QueueOwner* owner);

}  // namespace vendor::tevo::hardware::zylvndhal::storage

#endif  // ZYLVNDHAL_STORAGE_QUEUECHANNEL_H
