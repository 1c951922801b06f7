#include "DumpSink.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace android::hardware::details {

namespace {

// A write into a pipe whose reader has gone raises SIGPIPE, which would end
// a process that does not ignore it. The guard keeps it from this thread for
// its lifetime and takes back a SIGPIPE that the writes raised, so the write
// just fails with EPIPE.
class SigpipeGuard {
  public:
    SigpipeGuard() {
        sigemptyset(&mPipe);
        sigaddset(&mPipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &mPipe, &mOldMask);
        mWasPending = isPending();
    }
    ~SigpipeGuard() {
        if (!mWasPending && isPending()) {
            const timespec now = {0, 0};
            sigtimedwait(&mPipe, nullptr, &now);
        }
        pthread_sigmask(SIG_SETMASK, &mOldMask, nullptr);
    }
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;

  private:
    static bool isPending() {
        sigset_t pending;
        sigemptyset(&pending);
        return sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    }

    sigset_t mPipe;
    sigset_t mOldMask;
    bool mWasPending = false;
};

int duplicate(int fd) {
    return fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

}  // namespace

DumpSink::DumpSink(int clientFd, std::string text, Clock::time_point deadline)
    : mText(std::move(text)), mDeadline(deadline) {
    open(clientFd);
}

void DumpSink::open(int clientFd) {
    struct stat status = {};
    if (fstat(clientFd, &status) != 0) {
        mError = errno;
        return;
    }
    if (S_ISREG(status.st_mode) || S_ISBLK(status.st_mode)) {
        mKind = Kind::kFile;
    } else if (S_ISSOCK(status.st_mode)) {
        mKind = Kind::kSocket;
    } else if (S_ISFIFO(status.st_mode)) {
        const int flags = fcntl(clientFd, F_GETFL);
        if (flags >= 0 && (flags & O_ACCMODE) == O_RDONLY) {
            mError = EBADF;
            return;
        }
        // A description of our own may be non-blocking without the caller
        // seeing its pipe change under it.
        const std::string path = "/proc/self/fd/" + std::to_string(clientFd);
        const int opened = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        const int openErrno = errno;
        mFd.reset(opened);
        if (mFd.ok()) {
            mKind = Kind::kNonBlocking;
            return;
        }
        if (openErrno == ENXIO) {  // no reader left
            mError = EPIPE;
            return;
        }
        // No /proc, or the pipe belongs to another uid: the caller's own
        // description, written only when poll() says there is room.
        mKind = Kind::kPollFirst;
    } else {
        mKind = Kind::kPollFirst;
    }
    mFd.reset(duplicate(clientFd));
    if (!mFd.ok()) {
        mError = errno;
        mKind = Kind::kBroken;
    }
}

SinkProgress DumpSink::writeSome() {
    if (mKind == Kind::kBroken) return SinkProgress::kFailed;
    SigpipeGuard guard;
    while (mWritten < mText.size()) {
        if (mKind == Kind::kPollFirst) {
            pollfd ready = {mFd.get(), POLLOUT, 0};
            const int polled = poll(&ready, 1, 0);
            if (polled < 0 && errno == EINTR) continue;
            if (polled == 0) return SinkProgress::kWaiting;
            // POLLERR and POLLHUP are left to the write, which says why.
        }
        const size_t left = mText.size() - mWritten;
        const ssize_t written =
                writeChunk(mKind == Kind::kFile ? left : std::min<size_t>(left, PIPE_BUF));
        if (written > 0) {
            mWritten += static_cast<size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return SinkProgress::kWaiting;
        }
        mError = written < 0 ? errno : EIO;
        mKind = Kind::kBroken;
        return SinkProgress::kFailed;
    }
    return SinkProgress::kDone;
}

ssize_t DumpSink::writeChunk(size_t length) {
    const char* from = mText.data() + mWritten;
    if (mKind == Kind::kSocket) return send(mFd.get(), from, length, MSG_DONTWAIT | MSG_NOSIGNAL);
    return write(mFd.get(), from, length);
}

}  // namespace android::hardware::details
