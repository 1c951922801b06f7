// Moving a local file into a shared-memory queue sized to it, for the
// service's request_read to take in one piece.
//
// Thread-safety: one push per queue at a time (the queue has one writer).
#ifndef ZYLVNDHAL_CLI_QUEUEPUSH_H
#define ZYLVNDHAL_CLI_QUEUEPUSH_H

#include <android-base/unique_fd.h>
#include <fmq/MessageQueue.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

namespace zylvndhal::cli {

using ByteQueue =
        android::hardware::MessageQueue<uint8_t, android::hardware::kSynchronizedReadWrite>;

/** The most one push carries: request_read counts its bytes in an int32_t. */
inline constexpr uint64_t kMaxPushBytes = std::numeric_limits<int32_t>::max();

/** A local file opened for a push. */
struct PushSource {
    android::base::unique_fd fd;
    uint64_t size = 0;
};

enum class SourceStatus {
    kOpened,
    /** The file cannot be opened or examined. */
    kCannotOpen,
    /** No queue carries it: not a regular file, empty or too large. */
    kUnfit,
};

/**
 * Opens a regular file that one push can carry: 1 to kMaxPushBytes bytes.
 * @param error set to a sentence unless kOpened is returned
 */
SourceStatus openPushSource(const std::string& path, PushSource* source, std::string* error);

/**
 * Copies the source's bytes into the empty queue, straight into its ring.
 * @param onProgress told the bytes copied so far, after every chunk
 * @return empty on success, else what went wrong
 */
std::string fillQueue(const PushSource& source, ByteQueue* queue,
                      const std::function<void(uint64_t)>& onProgress);

}  // namespace zylvndhal::cli

#endif  // ZYLVNDHAL_CLI_QUEUEPUSH_H
