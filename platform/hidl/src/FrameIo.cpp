#include <hidl/transport/FrameIo.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace android::hardware::details {

namespace {

using ::android::base::unique_fd;

// Payload bytes received per read: the buffer never runs ahead of the data.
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

// One recvmsg; fds that arrive are kept in fds. Answers the byte count,
// 0 at end of stream, -1 on failure (with EAGAIN in error->errnum when
// flags hold MSG_DONTWAIT and nothing is there yet).
ssize_t receiveSome(int fd, void* data, size_t size, int flags, std::vector<unique_fd>* fds,
                    IoError* error) {
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxFrameFds)];
    iovec iov = {data, size};
    msghdr msg = {};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof(control);
    ssize_t received;
    do {
        received = recvmsg(fd, &msg, MSG_CMSG_CLOEXEC | flags);
    } while (received < 0 && errno == EINTR);
    if (received < 0) {
        ioFailed(error, errno, "receive failed");
        return -1;
    }
    for (cmsghdr* cmsg = CMSG_FIRSTHDR(&msg); cmsg != nullptr; cmsg = CMSG_NXTHDR(&msg, cmsg)) {
        if (cmsg->cmsg_level != SOL_SOCKET || cmsg->cmsg_type != SCM_RIGHTS) continue;
        const size_t count = (cmsg->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        const auto* received_fds = reinterpret_cast<const int*>(CMSG_DATA(cmsg));
        for (size_t i = 0; i < count; ++i) {
            int one;
            std::memcpy(&one, received_fds + i, sizeof(one));
            fds->emplace_back(one);
        }
    }
    if ((msg.msg_flags & MSG_CTRUNC) != 0 || fds->size() > kMaxFrameFds) {
        malformed(error, "frame carries more than " + std::to_string(kMaxFrameFds) + " fds");
        return -1;
    }
    return received;
}

// Waits until fd has bytes to read; false when kFrameStallMs pass first.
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
                "frame stalled: nothing more arrived for " + std::to_string(kFrameStallMs) + " ms";
        return false;
    }
    return true;
}

// Fills size bytes. *got says how many arrived before an end of stream.
// Inside a frame (inFrame, or once a first byte came) the peer must keep
// sending: a stalled frame fails instead of holding the reader forever.
bool receiveExactly(int fd, uint8_t* data, size_t size, std::vector<unique_fd>* fds, size_t* got,
                    bool inFrame, IoError* error) {
    *got = 0;
    while (*got < size) {
        // Mostly the bytes are there already: poll only when they are not.
        const bool mustKeepMoving = inFrame || *got > 0;
        const ssize_t received = receiveSome(fd, data + *got, size - *got,
                                             mustKeepMoving ? MSG_DONTWAIT : 0, fds, error);
        if (received < 0 && mustKeepMoving &&
            (error->errnum == EAGAIN || error->errnum == EWOULDBLOCK)) {
            *error = IoError();
            if (!waitReadable(fd, error)) return false;
            continue;
        }
        if (received < 0) return false;
        if (received == 0) return false;
        *got += static_cast<size_t>(received);
    }
    return true;
}

bool checkHeader(const FrameHeader& header, IoError* error) {
    if (header.magic != kFrameMagic) return malformed(error, "frame without the frame magic");
    if (header.outOfLineSize > kMaxBlobBytes) {
        return malformed(error, "frame of " + std::to_string(header.outOfLineSize) +
                                        " out-of-line bytes exceeds the limit of " +
                                        std::to_string(kMaxBlobBytes));
    }
    const uint64_t total = uint64_t{header.payloadSize} + header.outOfLineSize;
    if (total > kMaxPayloadBytes) {
        return malformed(error, "frame payload of " + std::to_string(total) +
                                        " bytes exceeds the limit of " +
                                        std::to_string(kMaxPayloadBytes));
    }
    if (header.fdCount > kMaxFrameFds) {
        return malformed(error, "frame announces " + std::to_string(header.fdCount) + " fds");
    }
    return true;
}

bool closedInPayload(size_t got, size_t size, IoError* error) {
    malformed(error, "connection closed after " + std::to_string(got) + " of " +
                             std::to_string(size) + " payload bytes");
    error->errnum = ECONNRESET;
    return false;
}

// The inline part grows only as bytes arrive, so a header alone cannot make
// the reader commit memory.
bool receivePayload(int fd, const FrameHeader& header, Frame* frame, IoError* error) {
    const size_t total = size_t{header.payloadSize} + header.outOfLineSize;
    size_t got = 0;
    while (frame->payload.size() < header.payloadSize) {
        const size_t have = frame->payload.size();
        const size_t chunk = std::min<size_t>(kReadChunk, header.payloadSize - have);
        frame->payload.resize(have + chunk);
        if (!receiveExactly(fd, frame->payload.data() + have, chunk, &frame->fds, &got,
                            /*inFrame=*/true, error)) {
            return !error->text.empty() ? false : closedInPayload(have + got, total, error);
        }
    }
    if (header.outOfLineSize == 0) return true;
    // Left uninitialised: the pages of a large block are committed only as
    // the kernel writes the bytes into them.
    frame->outOfLine.reset(new (std::nothrow) uint8_t[header.outOfLineSize]);
    if (frame->outOfLine == nullptr) return ioFailed(error, ENOMEM, "out-of-line bytes");
    frame->outOfLineSize = header.outOfLineSize;
    if (!receiveExactly(fd, frame->outOfLine.get(), header.outOfLineSize, &frame->fds, &got,
                        /*inFrame=*/true, error)) {
        if (!error->text.empty()) return false;
        return closedInPayload(header.payloadSize + got, total, error);
    }
    return true;
}

// Sends the whole of iov; the first sendmsg carries msg's ancillary data.
bool sendAll(int fd, msghdr* msg, IoError* error) {
    while (msg->msg_iovlen > 0) {
        const ssize_t sent = sendmsg(fd, msg, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            return ioFailed(error, errno, "send failed");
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
    frame->payload.clear();
    frame->outOfLine.reset();
    frame->outOfLineSize = 0;
    frame->fds.clear();
    FrameHeader header;
    size_t got = 0;
    if (!receiveExactly(fd, reinterpret_cast<uint8_t*>(&header), sizeof(header), &frame->fds, &got,
                        /*inFrame=*/false, error)) {
        // A peer that left with our last reply unread resets the connection.
        const bool leftBetweenFrames =
                got == 0 && (error->text.empty() || error->errnum == ECONNRESET);
        if (leftBetweenFrames) return ReadOutcome::kClosed;
        if (!error->text.empty()) return ReadOutcome::kError;
        malformed(error, "connection closed inside a frame header");
        error->errnum = ECONNRESET;
        return ReadOutcome::kError;
    }
    if (!checkHeader(header, error) || !receivePayload(fd, header, frame, error)) {
        return ReadOutcome::kError;
    }
    if (frame->fds.size() != header.fdCount) {
        malformed(error, "frame announces " + std::to_string(header.fdCount) + " fds but carries " +
                                 std::to_string(frame->fds.size()));
        return ReadOutcome::kError;
    }
    frame->code = header.code;
    return ReadOutcome::kFrame;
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
