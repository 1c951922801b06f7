// The shared-memory queue channel: configure attaches the client's queue,
// request_read stores bytes taken from it as a whole file.
#include <android-base/scopeguard.h>
#include <fcntl.h>
#include <hwbinder/IPCThreadState.h>
#include <log/log.h>
#include <posix/ProcessFd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <utility>

#include "DropboxOutputFile.h"
#include "QueueOwner.h"
#include "ZylvndhalImpl.h"

namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation {

namespace {

using ::android::hardware::IPCThreadState;
using ByteQueue = MessageQueue<uint8_t, kSynchronizedReadWrite>;

// Writes the exposed slots of the ring straight into the file.
bool writeSlots(DropboxOutputFile& file, const ByteQueue::MemTransaction& slots) {
    const ByteQueue::MemRegion& first = slots.getFirstRegion();
    const ByteQueue::MemRegion& second = slots.getSecondRegion();
    return file.write(first.getAddress(), first.getLength()) &&
           (second.getLength() == 0 || file.write(second.getAddress(), second.getLength()));
}

// A pidfd of the caller to keep: the transport's own where it read one from
// the kernel, so a pid handed out again since the connect is never held.
android::base::unique_fd callerProcessFd(const IPCThreadState& caller) {
    if (caller.getCallingPidFd() >= 0) {
        return android::base::unique_fd(fcntl(caller.getCallingPidFd(), F_DUPFD_CLOEXEC, 0));
    }
    return ::zylvndhal::posix::openProcessFd(caller.getCallingPid());
}

}  // namespace

Return<bool> ZylvndhalImpl::configure(const MQDescriptorSync<uint8_t>& descriptor) {
    // The replaced owner's watcher may be waiting for the lock: it is
    // stopped only after the lock is released.
    std::unique_ptr<QueueOwner> replacedOwner;
    std::lock_guard<std::mutex> lock(mLock);
    std::unique_ptr<ByteQueue> queue(new (std::nothrow) ByteQueue(descriptor, true));
    // A queue that mapped nothing could never carry a byte: attach none.
    if (queue != nullptr && !queue->isValid()) queue.reset();
    std::unique_ptr<QueueOwner> owner;
    if (queue != nullptr) {
        auto dropOnEnd = [this](const QueueOwner* ended) {
            std::lock_guard<std::mutex> guard(mLock);
            // A configure since the end has replaced the queue already.
            if (mQueueOwner.get() != ended) return;
            ALOGI("ZylvndhalImpl: queue of process %d dropped, the process has ended",
                  ended->pid());
            mFmqSync.reset();
        };
        const IPCThreadState* caller = IPCThreadState::self();
        owner = QueueOwner::watch(callerProcessFd(*caller), caller->getCallingPid(), dropOnEnd);
        if (owner == nullptr) {
            ALOGE("[ERROR] cannot hold process %d: %s", caller->getCallingPid(), strerror(errno));
            queue.reset();
        }
    }
    // The new queue is complete before the earlier one goes.
    mFmqSync = std::move(queue);
    replacedOwner = std::exchange(mQueueOwner, std::move(owner));
    if (mFmqSync == nullptr) {
        ALOGE("[ERROR] mFmqSync == nullptr");
        return false;
    }
    return true;
}

Return<bool> ZylvndhalImpl::request_read(const hidl_string& path, int32_t count) {
    std::lock_guard<std::mutex> lock(mLock);
    // The queue is read only by the process that attached it: to any other
    // it is as if none were attached.
    const IPCThreadState* caller = IPCThreadState::self();
    if (mFmqSync == nullptr ||
        !mQueueOwner->isProcess(caller->getCallingProcessKey(), caller->getCallingPidFd())) {
        ALOGE("[ERROR] fmq not initialized");
        return false;
    }
    if (count < 1 || path.empty()) {
        ALOGE("[ERROR] invalid parameter");
        return false;
    }
    // The bytes are written from the ring itself, so a count that is not
    // queued costs nothing, whatever its size.
    ByteQueue::MemTransaction slots;
    const bool read = mFmqSync->beginRead(static_cast<size_t>(count), &slots);
    ALOGI("ZylvndhalImpl::request_read(), path=%s count=%d read=%d ", path.c_str(), count,
          read ? 1 : 0);
    if (!read) {
        ALOGE("[ERROR] Failed to read data from fmq");
        return false;
    }
    // Once read, the bytes are consumed on every path, stored or not.
    auto consume = android::base::make_scope_guard(
            [this, count] { mFmqSync->commitRead(static_cast<size_t>(count)); });

    DropboxOutputFile file;
    if (!file.openForWrite(validate_path(path))) return false;
    const bool stored = writeSlots(file, slots) && file.commit();
    if (!stored) {
        ALOGE("[ERROR] Failed to write file");
        file.discard();
    }
    ALOGI("ZylvndhalImpl::request_read(), bres=%d ", stored ? 1 : 0);
    return stored;
}

}  // namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation
