// A debug() caller's fd, opened so that the dump is written to it without
// ever blocking, and the part of the dump still to write there.
//
// Not thread-safe: one thread at a time writes a sink.
#ifndef HIDL_SRC_DUMPSINK_H
#define HIDL_SRC_DUMPSINK_H

#include <android-base/unique_fd.h>

#include <chrono>
#include <cstddef>
#include <string>

namespace android::hardware::details {

/** How far a write got. */
enum class SinkProgress {
    /** Every byte is written. */
    kDone,
    /** The reader has to make room first; poll() the fd for POLLOUT. */
    kWaiting,
    /** The fd refuses writes; error() says why. */
    kFailed,
};

class DumpSink {
  public:
    using Clock = std::chrono::steady_clock;

    /**
     * Prepares the writing of text to clientFd, which stays the caller's:
     * the sink holds a descriptor of its own and never changes the flags of
     * the caller's open file.
     */
    DumpSink(int clientFd, std::string text, Clock::time_point deadline);
    DumpSink(DumpSink&&) = default;
    DumpSink& operator=(DumpSink&&) = default;

    /** Writes what goes without blocking. */
    SinkProgress writeSome();

    /** Whether poll() must report POLLOUT before each write (not needed for files). */
    bool writesAfterPollOnly() const { return mKind == Kind::kPollFirst; }
    /** Regular files and block devices take every byte at once. */
    bool isFile() const { return mKind == Kind::kFile; }

    int fd() const { return mFd.get(); }
    Clock::time_point deadline() const { return mDeadline; }
    size_t written() const { return mWritten; }
    size_t size() const { return mText.size(); }
    /** errno of the failure. */
    int error() const { return mError; }

  private:
    enum class Kind {
        /** Regular file or block device: writes do not wait for a reader. */
        kFile,
        /** Socket: send() with MSG_DONTWAIT. */
        kSocket,
        /** A pipe or FIFO opened anew, non-blocking, for the sink alone. */
        kNonBlocking,
        /** The caller's open file itself: a write follows POLLOUT, at most PIPE_BUF bytes. */
        kPollFirst,
        /** Nothing can be written; mError says why. */
        kBroken,
    };

    void open(int clientFd);
    ssize_t writeChunk(size_t length);

    ::android::base::unique_fd mFd;
    Kind mKind = Kind::kBroken;
    std::string mText;
    size_t mWritten = 0;
    Clock::time_point mDeadline;
    int mError = 0;
};

}  // namespace android::hardware::details

#endif  // HIDL_SRC_DUMPSINK_H
