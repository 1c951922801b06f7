/*
 * Lets a dump write into memory files and then copies their contents to the caller's fds, so that
 * the dump itself does not wait for a reader. dumpThroughMemory() builds a handle shaped like the
 * caller's with MemoryFiles, runs dump on it, and gives the text of each file to deliver() with
 * the fd at the same index. deliver() wraps both in a DumpSink and writes what it can; a sink that
 * has to wait moves to the dump writer. All fds of one call share one deadline.
 */
#include "DebugDump.h"

#include <android-base/unique_fd.h>
#include <hidl/DebugDeadline.h>
#include <log/log.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "DumpSink.h"
#include "DumpWriter.h"

namespace android::hardware::details {

namespace {

using ::android::base::unique_fd;

struct HandleDeleter {
    // The fds belong to the memory files.
    void operator()(native_handle_t* handle) const { native_handle_delete(handle); }
};

// One memory file for each fd of a caller's handle; its ints as they are.
class MemoryFiles {
  public:
    // Gives the new handle the same fd and int counts as client, so dump finds the layout it
    // expects. mHandle only borrows the fds; mFiles owns and closes them. After a false return the
    // handle may be partly filled and must not be handed out.
    bool make(const native_handle_t* client) {
        mHandle.reset(native_handle_create(client->numFds, client->numInts));
        if (mHandle == nullptr) return false;
        for (int i = 0; i < client->numFds; ++i) {
            mFiles.emplace_back(memfd_create("debug-dump", MFD_CLOEXEC));
            if (!mFiles.back().ok()) return false;
            mHandle->data[i] = mFiles.back().get();
        }
        // The ints follow the fds in data: with 2 fds and 1 int, data[2] is what gets copied.
        std::copy(client->data + client->numFds, client->data + client->numFds + client->numInts,
                  mHandle->data + client->numFds);
        return true;
    }

    hidl_handle handle() const { return hidl_handle(mHandle.get()); }

    /** What the dump wrote into file index. */
    std::string text(size_t index) const {
        const int fd = mFiles[index].get();
        struct stat status = {};
        if (fstat(fd, &status) != 0 || status.st_size <= 0) return "";
        std::string text(static_cast<size_t>(status.st_size), '\0');
        size_t got = 0;
        while (got < text.size()) {
            // The explicit offset makes the read independent of the file position, which the
            // dump's own writes have moved to the end.
            const ssize_t n = pread(fd, text.data() + got, text.size() - got, got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        // If reading stopped early, this cuts off the zero bytes that were never filled.
        text.resize(got);
        return text;
    }

  private:
    std::unique_ptr<native_handle_t, HandleDeleter> mHandle;
    std::vector<unique_fd> mFiles;
};

void deliver(int clientFd, std::string text, DumpSink::Clock::time_point deadline) {
    if (text.empty()) return;
    DumpSink sink(clientFd, std::move(text), deadline);
    // A caller's own description of a pipe may block even after poll():
    // only the dump writer's thread takes that chance.
    if (sink.writesAfterPollOnly()) {
        finishDumpLater(std::move(sink));
        return;
    }
    switch (sink.writeSome()) {
        case SinkProgress::kDone:
            return;
        case SinkProgress::kFailed:
            warnDumpFailed(sink);
            return;
        case SinkProgress::kWaiting:
            finishDumpLater(std::move(sink));
            return;
    }
}

}  // namespace

Return<void> dumpThroughMemory(const hidl_handle& client, const DumpInto& dump) {
    // Taken before dump runs, so a slow dump uses up part of the time its readers get.
    const auto deadline = DumpSink::Clock::now() + kDebugWriteDeadline;
    const native_handle_t* fds = client.getNativeHandle();
    if (fds == nullptr || fds->numFds < 1 || fds->data[0] < 0) return dump(client);

    MemoryFiles memory;
    if (!memory.make(fds)) {
        const int error = errno;
        ALOGE("debug: cannot make a memory file for the dump: %s", std::strerror(error));
        return Status::fromStatusT(-error, "no memory file for the dump");
    }
    // The handle passed here borrows from memory, which therefore has to live until the texts are
    // read back.
    Return<void> dumped = dump(memory.handle());
    // Runs even when dumped holds an error, so whatever was written before the failure still
    // reaches the caller.
    for (int i = 0; i < fds->numFds; ++i) {
        deliver(fds->data[i], memory.text(static_cast<size_t>(i)), deadline);
    }
    return dumped;
}

}  // namespace android::hardware::details
