#include <hidl/transport/FrameIo.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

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
// 0 at end of stream, -1 on failure.
ssize_t receiveSome(int fd, void* data, size_t size, std::vector<unique_fd>* fds, IoError* error) {
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxFrameFds)];
    iovec iov = {data, size};
    msghdr msg = {};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof(control);
    ssize_t received;
    do {
        received = recvmsg(fd, &msg, MSG_CMSG_CLOEXEC);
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
        if ((inFrame || *got > 0) && !waitReadable(fd, error)) return false;
        const ssize_t received = receiveSome(fd, data + *got, size - *got, fds, error);
        if (received < 0) return false;
        if (received == 0) return false;
        *got += static_cast<size_t>(received);
    }
    return true;
}

bool checkHeader(const FrameHeader& header, IoError* error) {
    if (header.magic != kFrameMagic) return malformed(error, "frame without the frame magic");
    if (header.payloadSize > kMaxPayloadBytes) {
        return malformed(error, "frame payload of " + std::to_string(header.payloadSize) +
                                        " bytes exceeds the limit of " +
                                        std::to_string(kMaxPayloadBytes));
    }
    if (header.fdCount > kMaxFrameFds) {
        return malformed(error, "frame announces " + std::to_string(header.fdCount) + " fds");
    }
    return true;
}

bool sendAll(int fd, const uint8_t* data, size_t size, IoError* error) {
    while (size > 0) {
        const ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            return ioFailed(error, errno, "send failed");
        }
        data += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

}  // namespace

ReadOutcome readFrame(int fd, Frame* frame, IoError* error) {
    *error = IoError();
    frame->payload.clear();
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
    if (!checkHeader(header, error)) return ReadOutcome::kError;
    while (frame->payload.size() < header.payloadSize) {
        const size_t have = frame->payload.size();
        const size_t chunk = std::min<size_t>(kReadChunk, header.payloadSize - have);
        frame->payload.resize(have + chunk);
        if (!receiveExactly(fd, frame->payload.data() + have, chunk, &frame->fds, &got,
                            /*inFrame=*/true, error)) {
            if (!error->text.empty()) return ReadOutcome::kError;
            malformed(error, "connection closed after " + std::to_string(have + got) + " of " +
                                     std::to_string(header.payloadSize) + " payload bytes");
            error->errnum = ECONNRESET;
            return ReadOutcome::kError;
        }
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
    if (bytes.size() > kMaxPayloadBytes) {
        return malformed(error, "frame payload of " + std::to_string(bytes.size()) +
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

    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxFrameFds)] = {};
    iovec iov[2] = {{&header, sizeof(header)}, {const_cast<uint8_t*>(bytes.data()), bytes.size()}};
    msghdr msg = {};
    msg.msg_iov = iov;
    msg.msg_iovlen = bytes.empty() ? 1 : 2;
    if (!fds.empty()) {
        msg.msg_control = control;
        msg.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
        cmsghdr* cmsg = CMSG_FIRSTHDR(&msg);
        cmsg->cmsg_level = SOL_SOCKET;
        cmsg->cmsg_type = SCM_RIGHTS;
        cmsg->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
        std::memcpy(CMSG_DATA(cmsg), fds.data(), sizeof(int) * fds.size());
    }
    ssize_t sent;
    do {
        sent = sendmsg(fd, &msg, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) return ioFailed(error, errno, "send failed");

    // The rest of a long frame, after the part that carried the fds.
    size_t done = static_cast<size_t>(sent);
    if (done < sizeof(header)) {
        if (!sendAll(fd, reinterpret_cast<const uint8_t*>(&header) + done, sizeof(header) - done,
                     error)) {
            return false;
        }
        done = sizeof(header);
    }
    const size_t payloadDone = done - sizeof(header);
    return sendAll(fd, bytes.data() + payloadDone, bytes.size() - payloadDone, error);
}

}  // namespace android::hardware::details
