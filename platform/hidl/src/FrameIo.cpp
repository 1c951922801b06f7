#include <hidl/transport/FrameIo.h>
#include <poll.h>
#include <posix/SteadyClock.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "frame/FrameAssembler.h"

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

// Sends the whole of iov; the first sendmsg carries msg's ancillary data.
bool sendAll(int fd, msghdr* msg, IoError* error) {
    while (msg->msg_iovlen > 0) {
        const ssize_t sent = sendmsg(fd, msg, MSG_NOSIGNAL);
        if (sent < 0) {
            const int errnum = errno;
            if (errnum == EINTR) continue;
            return ioFailed(error, errnum, "send failed");
        }
        msg->msg_control = nullptr;
        msg->msg_controllen = 0;
        size_t done = static_cast<size_t>(sent);
        while (msg->msg_iovlen > 0 && done >= msg->msg_iov->iov_len) {
            done -= msg->msg_iov->iov_len;
            ++msg->msg_iov;
            --msg->msg_iovlen;
        }
        if (done > 0) {
            msg->msg_iov->iov_base = static_cast<uint8_t*>(msg->msg_iov->iov_base) + done;
            msg->msg_iov->iov_len -= done;
        }
    }
    return true;
}

}  // namespace

ReadOutcome readFrame(int fd, Frame* frame, IoError* error) {
    *error = IoError();
    FrameAssembler assembler;
    // Waiting in poll, not in a blocking recvmsg: the kernel wakes a reader
    // blocked in recvmsg also when its peer takes what this side sent, poll
    // only for input, so the reply wakes this thread once.
    for (;;) {
        if (!waitReadable(fd, assembler.deadlineNs(), error)) return ReadOutcome::kError;
        switch (assembler.receive(fd, ReadMode::kNonBlocking, error)) {
            case ReceiveStep::kFrame:
                if (assembler.hasBufferedBytes()) {
                    malformed(error, "bytes beyond the frame arrived before it was answered");
                    return ReadOutcome::kError;
                }
                *frame = std::move(assembler.frame());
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
                break;
        }
    }
}

bool writeFrame(int fd, uint32_t code, const WireWriter& payload, IoError* error) {
    *error = IoError();
    const std::vector<uint8_t>& bytes = payload.bytes();
    const std::vector<int>& fds = payload.fds();
    const size_t total = bytes.size() + payload.outOfLineSize();
    if (total > kMaxPayloadBytes) {
        return malformed(error, "frame payload of " + std::to_string(total) +
                                        " bytes exceeds the limit of " +
                                        std::to_string(kMaxPayloadBytes));
    }
    if (fds.size() > kMaxFrameFds) {
        return malformed(error,
                         "frame of " + std::to_string(fds.size()) + " fds exceeds the limit");
    }
    FrameHeader header;
    header.code = code;
    header.payloadSize = static_cast<uint32_t>(bytes.size());
    header.fdCount = static_cast<uint32_t>(fds.size());
    header.outOfLineSize = static_cast<uint32_t>(payload.outOfLineSize());

    // Straight from the caller's memory: the out-of-line bytes are not copied.
    iovec iov[3] = {{&header, sizeof(header)}};
    size_t count = 1;
    if (!bytes.empty()) iov[count++] = {const_cast<uint8_t*>(bytes.data()), bytes.size()};
    if (payload.outOfLineSize() != 0) {
        iov[count++] = {const_cast<uint8_t*>(payload.outOfLine()), payload.outOfLineSize()};
    }
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxFrameFds)] = {};
    msghdr msg = {};
    msg.msg_iov = iov;
    msg.msg_iovlen = count;
    if (!fds.empty()) {
        msg.msg_control = control;
        msg.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
        cmsghdr* cmsg = CMSG_FIRSTHDR(&msg);
        cmsg->cmsg_level = SOL_SOCKET;
        cmsg->cmsg_type = SCM_RIGHTS;
        cmsg->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
        std::memcpy(CMSG_DATA(cmsg), fds.data(), sizeof(int) * fds.size());
    }
    return sendAll(fd, &msg, error);
}

}  // namespace android::hardware::details
