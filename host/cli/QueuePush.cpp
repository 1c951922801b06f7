/*
 * Checks that a file can travel in one push, then copies it into the shared queue. openPushSource
 * fixes the size that fillQueue later relies on, so bytes appended to the file afterwards are not
 * sent, and a file that shrinks makes the copy fail. Each chunk is read directly into the queue's
 * memory and becomes visible to the reader only when committed.
 */
#include "QueuePush.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zylvndhal::cli {
namespace {

constexpr size_t kChunk = 1u << 20;

// Reads exactly length bytes; a file that shrank meanwhile is an error.
std::string readExactly(int fd, uint8_t* into, size_t length) {
    // read may return fewer bytes than asked for, so the loop continues from where it stopped.
    while (length > 0) {
        const ssize_t n = TEMP_FAILURE_RETRY(read(fd, into, length));
        if (n < 0) return std::string("read failed: ") + std::strerror(errno);
        if (n == 0) return "the file became shorter while it was read";
        into += n;
        length -= static_cast<size_t>(n);
    }
    return "";
}

}  // namespace

SourceStatus openPushSource(const std::string& path, PushSource* source, std::string* error) {
    source->fd.reset(TEMP_FAILURE_RETRY(open(path.c_str(), O_RDONLY | O_CLOEXEC)));
    struct stat status {};
    // fstat examines the opened descriptor, not the path, so the type and size belong to the very
    // file that will be read.
    if (source->fd.get() < 0 || fstat(source->fd.get(), &status) != 0) {
        *error = "cannot open " + path + ": " + std::strerror(errno);
        return SourceStatus::kCannotOpen;
    }
    // Pipes and devices report no usable size, and directories cannot be read as bytes.
    if (!S_ISREG(status.st_mode)) {
        *error = path +
                 " is not a regular file; a push needs to know the size up front"
                 " (write takes standard input)";
        return SourceStatus::kUnfit;
    }
    source->size = static_cast<uint64_t>(status.st_size);
    if (source->size == 0) {
        *error = path + " is empty; request_read takes 1 to " + std::to_string(kMaxPushBytes) +
                 " bytes";
        return SourceStatus::kUnfit;
    }
    if (source->size > kMaxPushBytes) {
        *error = path + " has " + std::to_string(source->size) +
                 " bytes; the queue carries at most " + std::to_string(kMaxPushBytes) +
                 " bytes in one push (request_read counts in 32 bits)";
        return SourceStatus::kUnfit;
    }
    return SourceStatus::kOpened;
}

std::string fillQueue(const PushSource& source, ByteQueue* queue,
                      const std::function<void(uint64_t)>& onProgress) {
    uint64_t done = 0;
    while (done < source.size) {
        // A file of 2.5 MiB goes in three chunks: 1 MiB, 1 MiB and 0.5 MiB.
        const size_t n = static_cast<size_t>(std::min<uint64_t>(kChunk, source.size - done));
        ByteQueue::MemTransaction slots;
        // beginWrite does not wait for space; it fails at once if fewer than n slots are free, so
        // the queue needs room for the whole file unless a reader empties it meanwhile.
        if (!queue->beginWrite(n, &slots)) return "the queue has no room for the file";
        // A chunk that reaches the end of the ring continues at its start, which makes two
        // regions; otherwise the second has length zero.
        for (const auto* region : {&slots.getFirstRegion(), &slots.getSecondRegion()}) {
            if (region->getLength() == 0) continue;
            std::string error =
                    readExactly(source.fd.get(), region->getAddress(), region->getLengthInBytes());
            // Leaving before commitWrite keeps a half-filled chunk from the reader, though earlier
            // chunks remain in the queue.
            if (!error.empty()) return error;
        }
        if (!queue->commitWrite(n)) return "the queue refused the bytes written into it";
        done += n;
        onProgress(done);
    }
    return "";
}

}  // namespace zylvndhal::cli
