// The shared-memory queue channel: configure attaches the client's queue,
// request_read stores bytes taken from it as a whole file.
#include "QueueChannel.h"

#include <android-base/scopeguard.h>
#include <fcntl.h>
#include <log/log.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/ServiceTexts.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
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

// Writes the exposed slots of the ring straight into the file.
bool writeSlots(DropboxOutputFile& file, const ByteQueue::MemTransaction& slots) {
    const ByteQueue::MemRegion& first = slots.getFirstRegion();
    const ByteQueue::MemRegion& second = slots.getSecondRegion();
    return file.write(first.getAddress(), first.getLength()) &&
           (second.getLength() == 0 || file.write(second.getAddress(), second.getLength()));
}

template <typename... Args>
std::string formatted(const char* format, Args... args) {
    char line[160];
    const int length = snprintf(line, sizeof(line), format, args...);
    return std::string(line, static_cast<size_t>(std::clamp<int>(length, 0, sizeof(line) - 1)));
}

}  // namespace

AttachedQueue attachQueue(const ::android::hardware::MQDescriptorSync<uint8_t>& descriptor,
                          android::base::unique_fd ownerPidFd, pid_t ownerPid,
                          QueueOwner::EndCallback onEnd) {
    // Why no pidfd could be had, before the mapping sets errno anew.
    const Status pidFdHad =
            ownerPidFd.ok() ? Status::ok() : Status::fromErrno(Status::Doing::kAttaching);
    AttachedQueue attached;
    attached.queue.reset(new (std::nothrow) ByteQueue(descriptor, true));
    // A queue that mapped nothing could never carry a byte: attach none.
    if (attached.queue != nullptr && !attached.queue->isValid()) attached.queue.reset();
    if (attached.queue != nullptr) {
        const Status held = pidFdHad.isOk() ? QueueOwner::watch(std::move(ownerPidFd), ownerPid,
                                                                std::move(onEnd), &attached.owner)
                                            : pidFdHad;
        if (!held.isOk()) {
            ALOGE(texts::kCannotHoldProcess, ownerPid, strerror(held.error()));
            attached.queue.reset();
        }
    }
    if (attached.queue == nullptr) ALOGE("%s", texts::kNoQueueAttached);
    return attached;
}

bool readQueueInto(const WriteContext& context, const CallerProcess& caller, ByteQueue* queue,
                   const QueueOwner* owner, const std::string& path, int32_t count) {
    // The queue is read only by the process that attached it: to any other
    // it is as if none were attached.
    if (queue == nullptr || !owner->isProcess(caller.key, caller.pidFd)) {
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
    const bool read = queue->beginRead(static_cast<size_t>(count), &slots);
    ALOGI(texts::kRequestReadCalled, path.c_str(), count, read ? 1 : 0);
    if (!read) {
        ALOGE("%s", texts::kQueueReadFailed);
        return false;
    }
    // Once read, the bytes are consumed on every path, stored or not.
    auto consume = android::base::make_scope_guard(
            [queue, count] { queue->commitRead(static_cast<size_t>(count)); });
    context.record.recordQueueMoved(static_cast<uint64_t>(count));

    DropboxOutputFile file(context);
    if (!file.openForWrite(ConfinedPath::fromClient(path))) return false;
    bool stored = false;
    // A write the dropbox's limits refuse was logged there and touches nothing.
    if (file.admit(static_cast<uint64_t>(count))) {
        stored = writeSlots(file, slots) && file.commit();
        if (!stored) {
            ALOGE("%s", texts::kFailedToWriteFile);
            file.discard();
        }
    }
    ALOGI(texts::kRequestReadAnswered, stored ? 1 : 0);
    return stored;
}

std::string describeQueue(const ByteQueue* queue, const QueueOwner* owner) {
    if (queue == nullptr) return std::string(texts::kQueueNone) + "\n";
    std::string text = queue->isValid()
                               ? formatted(texts::kQueueAttached, queue->getQuantumCount(),
                                           queue->availableToRead(), queue->availableToWrite())
                               : std::string(texts::kQueueUnusable);
    text += formatted(texts::kQueueOwner, owner->pid());
    if (owner->inAnotherPidNamespace()) text += texts::kQueueOwnerUnseen;
    return text + "\n";
}

}  // namespace vendor::tevo::hardware::zylvndhal::storage
