/*
 * Describes a frame as iovecs over memory it does not copy and pushes it through a socket,
 * resuming after partial writes. prepare() or prepareBytes() fills mMsg, and send() then advances
 * mMsg itself, so leftBytes(), copyLeft() and fdsLeft() read the remainder from the same state.
 * After a send that stopped on EAGAIN, send() can be called again to go on from there.
 */
#include "FrameMessage.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace android::hardware::details {

namespace {

// An errnum of 0 marks a frame refused before any socket call; send() reports the real errno.
bool refused(IoError* error, const std::string& what) {
    error->errnum = 0;
    error->text = what;
    return false;
}

}  // namespace

bool FrameMessage::prepare(uint32_t code, const WireWriter& payload, IoError* error) {
    const std::vector<uint8_t>& bytes = payload.bytes();
    const std::vector<int>& fds = payload.fds();
    const size_t total = bytes.size() + payload.outOfLineSize();
    if (total > kMaxPayloadBytes) {
        return refused(error, "frame payload of " + std::to_string(total) +
                                      " bytes exceeds the limit of " +
                                      std::to_string(kMaxPayloadBytes));
    }
    if (fds.size() > kMaxFrameFds) {
        return refused(error, "frame of " + std::to_string(fds.size()) + " fds exceeds the limit");
    }
    // Last: a frame refused above leaves its lent bytes writable.
    std::string why;
    if (!payload.sealLentBytes(&why)) return refused(error, "not sent: " + why);
    mHeader.code = code;
    mHeader.payloadSize = static_cast<uint32_t>(bytes.size());
    mHeader.fdCount = static_cast<uint32_t>(fds.size());
    mHeader.outOfLineSize = static_cast<uint32_t>(payload.outOfLineSize());
    // Asked of the header, so its fields are filled in first. With 100 payload bytes and nothing
    // streamed, mTotal is the header plus 100 and two iovecs are used.
    const size_t streamed = mHeader.streamedOutOfLine();
    mTotal = sizeof(mHeader) + bytes.size() + streamed;

    // Straight from the caller's memory: the out-of-line bytes are not copied.
    size_t count = 0;
    mIov[count++] = {&mHeader, sizeof(mHeader)};
    if (!bytes.empty()) mIov[count++] = {const_cast<uint8_t*>(bytes.data()), bytes.size()};
    if (streamed != 0) mIov[count++] = {const_cast<uint8_t*>(payload.outOfLine()), streamed};
    mMsg = {};
    mMsg.msg_iov = mIov;
    mMsg.msg_iovlen = count;
    attachFds(fds);
    return true;
}

void FrameMessage::prepareBytes(const uint8_t* bytes, size_t size, const std::vector<int>& fds) {
    mTotal = size;
    mIov[0] = {const_cast<uint8_t*>(bytes), size};
    mMsg = {};
    mMsg.msg_iov = mIov;
    // With size 0 there is no iovec, and send() returns true without a system call.
    mMsg.msg_iovlen = size != 0 ? 1 : 0;
    attachFds(fds);
}

void FrameMessage::attachFds(const std::vector<int>& fds) {
    if (fds.empty()) return;
    mMsg.msg_control = mControl;
    // Set before CMSG_FIRSTHDR, which yields null when the length is too small for a header.
    // CMSG_SPACE includes the trailing padding and CMSG_LEN does not: one fd on a 64-bit build
    // gives 24 and 20.
    mMsg.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
    cmsghdr* cmsg = CMSG_FIRSTHDR(&mMsg);
    cmsg->cmsg_level = SOL_SOCKET;
    cmsg->cmsg_type = SCM_RIGHTS;
    cmsg->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
    std::memcpy(CMSG_DATA(cmsg), fds.data(), sizeof(int) * fds.size());
}

bool FrameMessage::send(int fd, int flags, IoError* error) {
    while (mMsg.msg_iovlen > 0) {
        // MSG_NOSIGNAL turns a vanished peer into EPIPE instead of a SIGPIPE that could end the
        // process.
        const ssize_t sent = sendmsg(fd, &mMsg, MSG_NOSIGNAL | flags);
        if (sent < 0) {
            const int errnum = errno;
            if (errnum == EINTR) continue;
            error->errnum = errnum;
            error->text = std::string("send failed: ") + std::strerror(errnum);
            return false;
        }
        // The fds went with the first bytes, even if only some bytes were taken; left in place,
        // they would be sent again with the rest.
        mMsg.msg_control = nullptr;
        mMsg.msg_controllen = 0;
        size_t done = static_cast<size_t>(sent);
        // Drops the iovecs that went whole, then trims the one cut short. With 20, 100 and 500
        // bytes and 150 sent, done falls to 130, then 30, and the third keeps 470 bytes from
        // offset 30.
        while (mMsg.msg_iovlen > 0 && done >= mMsg.msg_iov->iov_len) {
            done -= mMsg.msg_iov->iov_len;
            ++mMsg.msg_iov;
            --mMsg.msg_iovlen;
        }
        if (done > 0) {
            mMsg.msg_iov->iov_base = static_cast<uint8_t*>(mMsg.msg_iov->iov_base) + done;
            mMsg.msg_iov->iov_len -= done;
        }
    }
    return true;
}

size_t FrameMessage::leftBytes() const {
    size_t left = 0;
    for (size_t i = 0; i < mMsg.msg_iovlen; ++i) left += mMsg.msg_iov[i].iov_len;
    return left;
}

void FrameMessage::copyLeft(std::vector<uint8_t>* out) const {
    out->reserve(out->size() + leftBytes());
    for (size_t i = 0; i < mMsg.msg_iovlen; ++i) {
        const auto* base = static_cast<const uint8_t*>(mMsg.msg_iov[i].iov_base);
        out->insert(out->end(), base, base + mMsg.msg_iov[i].iov_len);
    }
}

}  // namespace android::hardware::details
