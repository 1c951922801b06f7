#include <hidl/transport/FrameIo.h>
#include <poll.h>
#include <posix/SteadyClock.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "ReceiveSpin.h"
#include "frame/FrameAssembler.h"
#include "frame/FrameMessage.h"

namespace android::hardware::details {

namespace {

bool ioFailed(IoError* error, int errnum, const std::string& what) {
    error->errnum = errnum;
    error->text = what + ": " + std::strerror(errnum);
    return false;
}

bool malformed(IoError* error, const std::string& what) {
    error->errnum = 0;
    error->text = what;
    return false;
}

// Waits for more of the frame in arrival, at most until its deadline (then
// the assembler reports the stall).
bool waitReadable(int fd, int64_t deadlineNs, IoError* error) {
    int timeoutMs = -1;
    if (deadlineNs != 0) {
        const int64_t now = zylvndhal::posix::steadyNowNs();
        timeoutMs = static_cast<int>(std::max<int64_t>(0, (deadlineNs - now) / 1000000 + 1));
    }
    pollfd readable = {fd, POLLIN, 0};
    while (poll(&readable, 1, timeoutMs) < 0) {
        const int errnum = errno;
        if (errnum != EINTR) return ioFailed(error, errnum, "poll failed");
    }
    return true;
}

}  // namespace

ReadOutcome readFrame(int fd, Frame* frame, IoError* error, ReceiveSpin* spin) {
    *error = IoError();
    FrameAssembler assembler;
    // The first bytes come with one blocking recvmsg, as on a bare socket: a
    // poll before it would be a system call more on every reply. Only the
    // rest of a large frame, which has a deadline, is waited for in poll.
    ReadMode mode = ReadMode::kBlockBetweenFrames;
    ReceiveStep step = ReceiveSpin::receiveAfter(spin, assembler, fd, mode, error);
    for (;;) {
        switch (step) {
            case ReceiveStep::kFrame:
                if (assembler.hasBufferedBytes()) {
                    malformed(error, "bytes beyond the frame arrived before it was answered");
                    return ReadOutcome::kError;
                }
                *frame = assembler.takeFrame();
                return ReadOutcome::kFrame;
            case ReceiveStep::kClosed:
                return ReadOutcome::kClosed;
            case ReceiveStep::kError:
                return ReadOutcome::kError;
            case ReceiveStep::kNeedBudget:
                // Without a budget there is nothing to wait for.
                malformed(error, "frame refused by its budget");
                return ReadOutcome::kError;
            case ReceiveStep::kWouldBlock:
                // A non-blocking fd, or a frame in arrival: poll bounds the wait.
                if (!waitReadable(fd, assembler.deadlineNs(), error)) return ReadOutcome::kError;
                break;
        }
        step = assembler.receive(fd, mode, error);
    }
}

bool writeFrame(int fd, uint32_t code, const WireWriter& payload, IoError* error) {
    *error = IoError();
    FrameMessage message;
    return message.prepare(code, payload, error) && message.send(fd, 0, error);
}

bool refusalText(const Frame& frame, std::string* limit) {
    if (frame.code != kRefusalCode || !frame.fds.empty() || frame.outOfLine.size() != 0 ||
        frame.payload.size() > kMaxRefusalTextBytes ||
        std::find(frame.payload.begin(), frame.payload.end(), 0) != frame.payload.end()) {
        return false;
    }
    limit->assign(frame.payload.begin(), frame.payload.end());
    return true;
}

std::optional<std::string> queuedRefusal(int fd) {
    pollfd readable = {fd, POLLIN, 0};
    if (poll(&readable, 1, 0) != 1 || (readable.revents & POLLIN) == 0) return std::nullopt;
    Frame frame;
    IoError error;
    std::string limit;
    if (readFrame(fd, &frame, &error) != ReadOutcome::kFrame || !refusalText(frame, &limit)) {
        return std::nullopt;
    }
    return limit;
}

}  // namespace android::hardware::details
