// The shared-memory queue channel: configure attaches the client's queue,
// request_read stores bytes taken from it as a whole file.
#include "QueueChannel.h"

#include <android-base/scopeguard.h>
#include <fcntl.h>
#include <hwbinder/IPCThreadState.h>
#include <log/log.h>
#include <posix/ProcessFd.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/ServiceTexts.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <utility>

#include "DropboxOutputFile.h"
#include "QueueOwner.h"
#include "Storage.h"
#include "stats/CallStats.h"

namespace vendor::tevo::hardware::zylvndhal::storage {

namespace texts = V1_0::texts;

namespace {

using ::android::hardware::IPCThreadState;

// Writes the exposed slots of the ring straight into the file.
bool writeSlots(DropboxOutputFile& file, const ByteQueue::MemTransaction& slots) {
    const ByteQueue::MemRegion& first = slots.getFirstRegion();
    const ByteQueue::MemRegion& second = slots.getSecondRegion();
    return file.write(first.getAddress(), first.getLength()) &&
           (second.getLength() == 0 || file.write(second.getAddress(), second.getLength()));
}

// The process whose call this thread serves, as a pidfd of its own and its key.
struct Caller {
    pid_t pid = 0;
    android::base::unique_fd pidFd;
    uint64_t key = 0;
};

Caller callingProcess() {
    const IPCThreadState* state = IPCThreadState::self();
    Caller caller;
    caller.pid = state->getCallingPid();
#ifdef HWBINDER_CALLING_PROCESS_FD
    // The socket transport's own, read from the kernel at connect: a pid
    // handed out again since then is never taken for the caller.
    if (state->getCallingPidFd() >= 0) {
        caller.pidFd.reset(fcntl(state->getCallingPidFd(), F_DUPFD_CLOEXEC, 0));
    }
    caller.key = state->getCallingProcessKey();
#else
    // A binder caller waits in its call, so its pid names it while the call lasts.
    caller.pidFd = ::zylvndhal::posix::openProcessFd(caller.pid);
    caller.key = ::zylvndhal::posix::processKey(caller.pidFd.get(), caller.pid);
#endif
    return caller;
}

}  // namespace

bool attachQueue(std::mutex& lock, QueueSlot slot,
                 const ::android::hardware::MQDescriptorSync<uint8_t>& descriptor,
                 std::unique_ptr<QueueOwner>* replacedOwner) {
    std::unique_ptr<ByteQueue> queue(new (std::nothrow) ByteQueue(descriptor, true));
    // A queue that mapped nothing could never carry a byte: attach none.
    if (queue != nullptr && !queue->isValid()) queue.reset();
    std::unique_ptr<QueueOwner> owner;
    if (queue != nullptr) {
        std::unique_ptr<ByteQueue>& attached = slot.queue;
        std::unique_ptr<QueueOwner>& attacher = slot.owner;
        auto dropOnEnd = [&lock, &attached, &attacher](const QueueOwner* ended) {
            std::lock_guard<std::mutex> guard(lock);
            // A configure since the end has replaced the queue already.
            if (attacher.get() != ended) return;
            ALOGI("ZylvndhalImpl: queue of process %d dropped, the process has ended",
                  ended->pid());
            attached.reset();
        };
        Caller caller = callingProcess();
        // Outside a call from another process: this process itself.
        if (caller.pidFd < 0) caller.pidFd = ::zylvndhal::posix::openProcessFd(caller.pid);
        owner = QueueOwner::watch(std::move(caller.pidFd), caller.pid, dropOnEnd);
        if (owner == nullptr) {
            ALOGE("[ERROR] cannot hold process %d: %s", caller.pid, strerror(errno));
            queue.reset();
        }
    }
    // The new queue is complete before the earlier one goes.
    slot.queue = std::move(queue);
    *replacedOwner = std::exchange(slot.owner, std::move(owner));
    if (slot.queue == nullptr) {
        ALOGE("%s", texts::kNoQueueAttached);
        return false;
    }
    return true;
}

bool readQueueInto(std::mutex& /*lock*/, QueueSlot slot, const std::string& path, int32_t count) {
    // The queue is read only by the process that attached it: to any other
    // it is as if none were attached.
    if (slot.queue == nullptr) {
        ALOGE("%s", texts::kQueueNotInitialized);
        return false;
    }
    const Caller caller = callingProcess();
    if (!slot.owner->isProcess(caller.key, caller.pidFd.get())) {
        ALOGE("%s", texts::kQueueNotInitialized);
        return false;
    }
    if (count < 1 || path.empty()) {
        ALOGE("%s", texts::kInvalidParameter);
        return false;
    }
    // The bytes are written from the ring itself, so a count that is not
    // queued costs nothing, whatever its size.
    ByteQueue::MemTransaction slots;
    const bool read = slot.queue->beginRead(static_cast<size_t>(count), &slots);
    ALOGI("ZylvndhalImpl::request_read(), path=%s count=%d read=%d ", path.c_str(), count,
          read ? 1 : 0);
    if (!read) {
        ALOGE("%s", texts::kQueueReadFailed);
        return false;
    }
    // Once read, the bytes are consumed on every path, stored or not.
    auto consume = android::base::make_scope_guard(
            [&slot, count] { slot.queue->commitRead(static_cast<size_t>(count)); });
    stats::CallStats::get().recordQueueMoved(static_cast<uint64_t>(count));

    DropboxOutputFile file;
    if (!file.openForWrite(confinePath(path), path)) return false;
    bool stored = false;
    // A write the dropbox's limits refuse was logged there and touches nothing.
    if (file.admit(static_cast<uint64_t>(count))) {
        stored = writeSlots(file, slots) && file.commit();
        if (!stored) {
            ALOGE("%s", texts::kFailedToWriteFile);
            file.discard();
        }
    }
    ALOGI("ZylvndhalImpl::request_read(), bres=%d ", stored ? 1 : 0);
    return stored;
}

std::string describeQueue(std::mutex& /*lock*/, QueueSlot slot) {
    if (slot.queue == nullptr) return "queue: none attached\n";
    const std::string ownerText =
            ", owner pid " + std::to_string(slot.owner->pid()) +
            (slot.owner->inAnotherPidNamespace() ? " (another pid namespace)" : "") + "\n";
    if (!slot.queue->isValid()) {
        return "queue: attached, not usable (its memory was refused)" + ownerText;
    }
    return "queue: attached, " + std::to_string(slot.queue->getQuantumCount()) + " bytes, " +
           std::to_string(slot.queue->availableToRead()) + " to read, " +
           std::to_string(slot.queue->availableToWrite()) + " to write" + ownerText;
}

}  // namespace vendor::tevo::hardware::zylvndhal::storage
