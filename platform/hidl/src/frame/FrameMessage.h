// One frame laid out for sendmsg: its header, iovecs that point at the
// payload's own memory, and its fds as SCM_RIGHTS ancillary data. A small
// frame without fds is joined into one buffer and goes with send(), which
// costs the kernel less than a sendmsg of several iovecs.
#ifndef HIDL_FRAME_FRAMEMESSAGE_H
#define HIDL_FRAME_FRAMEMESSAGE_H

#include <hidl/TransportLimits.h>
#include <hidl/transport/FrameIo.h>
#include <hidl/transport/Wire.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <cstddef>

namespace android::hardware::details {

class FrameMessage {
  public:
    FrameMessage() = default;
    FrameMessage(const FrameMessage&) = delete;
    FrameMessage& operator=(const FrameMessage&) = delete;

    /** Lays out code and payload (which must outlive the sends); false for one beyond limits. */
    bool prepare(uint32_t code, const WireWriter& payload, IoError* error);
    /** Lays out bytes already framed (they must outlive the sends) and fds to go with them. */
    void prepareBytes(const uint8_t* bytes, size_t size, const std::vector<int>& fds);
    /**
     * Sends what is left, the fds with the first bytes that go.
     * @param flags MSG_DONTWAIT to stop (error->errnum EAGAIN) once the socket is full
     * @return true once all of it went
     */
    bool send(int fd, int flags, IoError* error);
    /** Bytes not sent yet. */
    size_t leftBytes() const;
    /** Whether the fds are still to go. */
    bool fdsLeft() const { return mMsg.msg_controllen != 0; }
    /** Appends the bytes not sent yet to out. */
    void copyLeft(std::vector<uint8_t>* out) const;
    size_t totalBytes() const { return mTotal; }

  private:
    /** Frames up to this size without fds are joined (a copy that costs less than sendmsg). */
    static constexpr size_t kJoinedFrameBytes = 2048;

    void attachFds(const std::vector<int>& fds);
    bool join(const WireWriter& payload, size_t streamed);
    ssize_t sendOnce(int fd, int flags);

    FrameHeader mHeader;
    iovec mIov[3] = {};
    alignas(cmsghdr) char mControl[CMSG_SPACE(sizeof(int) * kMaxFrameFds)] = {};
    msghdr mMsg = {};
    size_t mTotal = 0;
    uint8_t mJoined[kJoinedFrameBytes];
};

}  // namespace android::hardware::details

#endif  // HIDL_FRAME_FRAMEMESSAGE_H
