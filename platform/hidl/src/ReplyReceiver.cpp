/*
 * Reads one reply frame from a client's socket and checks it before the caller sees it. The first
 * receive blocks without a deadline and may bring header, payload and fds together; what is
 * missing is then read in order, first the header, then the inline payload, then the out-of-line
 * bytes, with a limit on each silence. Fds are gathered from all these receives and counted at the
 * end. The frame may be partly filled on failure, so it counts only when the outcome is kFrame.
 */
#include "ReplyReceiver.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>

namespace android::hardware::details {

namespace {

using ::android::base::unique_fd;

constexpr size_t kHeaderBytes = sizeof(FrameHeader);
constexpr size_t kBufferBytes = kHeaderBytes + ReplyReceiver::kSingleReceiveBytes;
// Beyond the buffer, the inline part grows by this much at most per step, so
// a header alone cannot make the client commit memory.
constexpr size_t kReadChunk = 1u << 20;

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

// Used once part of a reply has arrived; a close before the first byte is reported as kClosed
// instead.
bool closedInFrame(IoError* error) {
    error->errnum = ECONNRESET;
    error->text = "the connection closed inside a reply";
    return false;
}

// One recvmsg; the fds that arrive are kept in fds. The byte count, 0 at the
// end of the stream, -1 on failure.
ssize_t receiveSome(int fd, uint8_t* data, size_t size, int flags, std::vector<unique_fd>* fds,
                    IoError* error) {
    // Room for the fds of a full frame in one message, aligned as the cmsghdr walk below needs.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxFrameFds)];
    iovec iov = {data, size};
    msghdr msg = {};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof(control);
    ssize_t received;
    do {
        // The flag makes arriving fds close-on-exec at once, leaving no gap in which another
        // thread's fork and exec could inherit them.
        received = recvmsg(fd, &msg, MSG_CMSG_CLOEXEC | flags);
    } while (received < 0 && errno == EINTR);
    if (received < 0) {
        ioFailed(error, errno, "receive failed");
        return -1;
    }
    for (cmsghdr* cmsg = CMSG_FIRSTHDR(&msg); cmsg != nullptr; cmsg = CMSG_NXTHDR(&msg, cmsg)) {
        if (cmsg->cmsg_level != SOL_SOCKET || cmsg->cmsg_type != SCM_RIGHTS) continue;
        // The length counts the control header as well: with two fds, 8 bytes remain after
        // CMSG_LEN(0) is taken off, which makes count 2.
        const size_t count = (cmsg->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        const auto* arrived = reinterpret_cast<const int*>(CMSG_DATA(cmsg));
        for (size_t i = 0; i < count; ++i) {
            int one;
            std::memcpy(&one, arrived + i, sizeof(one));
            // Each fd gets its owner before any check, so a refused reply still has its fds closed
            // along with the frame's.
            fds->emplace_back(one);
        }
    }
    // The kernel sets MSG_CTRUNC when fds did not fit. The size check covers the whole reply, as
    // fds grows over several receives.
    if ((msg.msg_flags & MSG_CTRUNC) != 0 || fds->size() > kMaxFrameFds) {
        malformed(error, "reply carries more than " + std::to_string(kMaxFrameFds) + " fds");
        return -1;
    }
    return received;
}

// The time limit is for one silence, not for the whole reply: a large reply may take longer as
// long as bytes keep coming.
bool waitReadable(int fd, IoError* error) {
    pollfd readable = {fd, POLLIN, 0};
    int ready;
    do {
        ready = poll(&readable, 1, kFrameStallMs);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) return ioFailed(error, errno, "poll failed");
    if (ready == 0) {
        error->errnum = ETIMEDOUT;
        error->text =
                "reply stalled: nothing more arrived for " + std::to_string(kFrameStallMs) + " ms";
        return false;
    }
    return true;
}

// Fills data up to size from *got on; inside a frame the service must keep
// sending, so a stalled reply fails instead of holding the caller forever.
bool receiveRest(int fd, uint8_t* data, size_t size, size_t* got, std::vector<unique_fd>* fds,
                 IoError* error) {
    while (*got < size) {
        const ssize_t received =
                receiveSome(fd, data + *got, size - *got, MSG_DONTWAIT, fds, error);
        // Bytes already here are taken without a poll; only an empty socket leads to the wait. The
        // error is cleared because this is no failure.
        if (received < 0 && (error->errnum == EAGAIN || error->errnum == EWOULDBLOCK)) {
            *error = IoError();
            if (!waitReadable(fd, error)) return false;
            continue;
        }
        if (received < 0) return false;
        if (received == 0) return closedInFrame(error);
        *got += static_cast<size_t>(received);
    }
    return true;
}

bool checkHeader(const FrameHeader& header, IoError* error) {
    if (header.magic != kFrameMagic) return malformed(error, "reply without the frame magic");
    if (header.outOfLineSize > kMaxBlobBytes) {
        return malformed(error, "reply of " + std::to_string(header.outOfLineSize) +
                                        " out-of-line bytes exceeds the limit of " +
                                        std::to_string(kMaxBlobBytes));
    }
    // Widened before adding: a payloadSize of 4294967295 plus 2 would wrap to 1 in 32 bits and
    // pass the limit.
    const uint64_t total = uint64_t{header.payloadSize} + header.outOfLineSize;
    if (total > kMaxPayloadBytes) {
        return malformed(error, "reply payload of " + std::to_string(total) +
                                        " bytes exceeds the limit of " +
                                        std::to_string(kMaxPayloadBytes));
    }
    if (header.fdCount > kMaxFrameFds) {
        return malformed(error, "reply announces " + std::to_string(header.fdCount) + " fds");
    }
    return true;
}

// The inline part beyond what the first receive brought.
bool receiveInline(int fd, uint32_t size, Frame* frame, IoError* error) {
    while (frame->payload.size() < size) {
        const size_t have = frame->payload.size();
        const size_t chunk = std::min<size_t>(kReadChunk, size - have);
        // Grows only after the previous chunk is full. For 2.5 MiB with 64 KiB already here, the
        // steps are 1 MiB, 1 MiB and 448 KiB.
        frame->payload.resize(have + chunk);
        size_t got = 0;
        if (!receiveRest(fd, frame->payload.data() + have, chunk, &got, &frame->fds, error)) {
            return false;
        }
    }
    return true;
}

}  // namespace

ReadOutcome ReplyReceiver::receive(int fd, Frame* frame, IoError* error) {
    *error = IoError();
    frame->payload.clear();
    frame->outOfLine.reset();
    frame->outOfLineSize = 0;
    // Closes any fds still in the frame from an earlier reply, so a caller that wants them must
    // move them out before reusing the frame.
    frame->fds.clear();
    if (mBuffer == nullptr) {
        mBuffer.reset(new (std::nothrow) uint8_t[kBufferBytes]);
        if (mBuffer == nullptr) {
            ioFailed(error, ENOMEM, "reply buffer");
            return ReadOutcome::kError;
        }
    }
    uint8_t* const buffer = mBuffer.get();
    // The wait for the service's answer: no deadline, a call takes its time.
    const ssize_t first = receiveSome(fd, buffer, kBufferBytes, 0, &frame->fds, error);
    // No byte of a reply has come yet, so an end of stream or a reset means the service closed the
    // connection between frames. A non-blocking fd with nothing to read would end as kError here.
    if (first == 0 || (first < 0 && error->errnum == ECONNRESET)) return ReadOutcome::kClosed;
    if (first < 0) return ReadOutcome::kError;
    size_t got = static_cast<size_t>(first);
    // A stream may deliver less than a header at first; when got already covers it, this returns
    // without receiving.
    if (!receiveRest(fd, buffer, kHeaderBytes, &got, &frame->fds, error)) {
        return ReadOutcome::kError;
    }
    FrameHeader header;
    std::memcpy(&header, buffer, sizeof(header));
    if (!checkHeader(header, error)) return ReadOutcome::kError;

    const size_t arrived = got - kHeaderBytes;
    const size_t total = size_t{header.payloadSize} + header.outOfLineSize;
    // The first receive asks for a full buffer, so it can take in bytes past a short reply. They
    // belong to no call, and the connection's framing can no longer be relied on.
    if (arrived > total) {
        malformed(error, "bytes of no call follow the reply");
        return ReadOutcome::kError;
    }
    // Splits what came with the header: with 100 inline and 50 out-of-line bytes announced and 120
    // arrived, 100 go to the payload, 20 to the out-of-line part, and 30 are still to be read.
    const size_t inlineArrived = std::min<size_t>(arrived, header.payloadSize);
    frame->payload.assign(buffer + kHeaderBytes, buffer + kHeaderBytes + inlineArrived);
    if (!receiveInline(fd, header.payloadSize, frame, error)) return ReadOutcome::kError;

    if (header.outOfLineSize != 0) {
        // Left uninitialised: the kernel writes every byte.
        frame->outOfLine.reset(new (std::nothrow) uint8_t[header.outOfLineSize]);
        if (frame->outOfLine == nullptr) {
            ioFailed(error, ENOMEM, "out-of-line bytes of a reply");
            return ReadOutcome::kError;
        }
        frame->outOfLineSize = header.outOfLineSize;
        // Nonzero only when the inline part was complete in the first receive; otherwise the
        // out-of-line bytes are read from their start.
        size_t outOfLineGot = arrived - inlineArrived;
        std::memcpy(frame->outOfLine.get(), buffer + kHeaderBytes + inlineArrived, outOfLineGot);
        if (!receiveRest(fd, frame->outOfLine.get(), header.outOfLineSize, &outOfLineGot,
                         &frame->fds, error)) {
            return ReadOutcome::kError;
        }
    }
    // Checked last because fds may come with any part of the frame; a mismatch either way refuses
    // the reply.
    if (frame->fds.size() != header.fdCount) {
        malformed(error, "reply announces " + std::to_string(header.fdCount) + " fds but carries " +
                                 std::to_string(frame->fds.size()));
        return ReadOutcome::kError;
    }
    frame->code = header.code;
    return ReadOutcome::kFrame;
}

}  // namespace android::hardware::details
