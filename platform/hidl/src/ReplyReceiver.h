// Receives the reply frames of one client connection into a buffer kept for
// the connection's life. A reply of up to kSingleReceiveBytes of payload
// arrives with one recvmsg, header and payload together, so the caller is
// woken once; a larger one is read on from there as it arrives. Every length
// is checked against the transport's limits before anything is allocated.
//
// Not thread-safe: one receiver per connection, used by the call holding it.
#ifndef HIDL_TRANSPORT_REPLYRECEIVER_H
#define HIDL_TRANSPORT_REPLYRECEIVER_H

#include <hidl/transport/FrameIo.h>
#include <hidl/transport/Wire.h>

#include <cstddef>
#include <memory>

namespace android::hardware::details {

class ReplyReceiver {
  public:
    /** Payload bytes that one receive takes in along with the header. */
    static constexpr size_t kSingleReceiveBytes = 64u << 10;

    /**
     * Reads one frame from the connected socket fd (which the caller must not
     * read otherwise); contract as readFrame's.
     */
    ReadOutcome receive(int fd, Frame* frame, IoError* error);

  private:
    std::unique_ptr<uint8_t[]> mBuffer;
};

}  // namespace android::hardware::details

#endif  // HIDL_TRANSPORT_REPLYRECEIVER_H
