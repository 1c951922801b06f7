// Sending and receiving whole frames over a connected Unix stream socket,
// with the frame's fds as SCM_RIGHTS ancillary data.
//
// The functions block until the whole frame has moved (a frame once begun
// must arrive within frameDeadlineMs() of its size, TransportLimits.h); they
// are safe to call from any thread, but only one thread at a time may read
// (or write) one socket.
#ifndef HIDL_TRANSPORT_FRAMEIO_H
#define HIDL_TRANSPORT_FRAMEIO_H

#include <hidl/transport/Wire.h>

#include <optional>
#include <string>

namespace android::hardware::details {

class ReceiveSpin;

/** Why a frame did not move. */
struct IoError {
    /**
     * errno of the failed call; 0 for a malformed frame; ECONNRESET for a
     * peer that left inside a frame; ETIMEDOUT for a frame past its deadline.
     */
    int errnum = 0;
    std::string text;
};

enum class ReadOutcome {
    /** A whole, well-formed frame was read. */
    kFrame,
    /** The peer closed the connection between frames. */
    kClosed,
    /** An I/O error, a frame cut short or a header out of bounds: see IoError. */
    kError,
};

/**
 * Reads one frame: one recvmsg for a frame of up to kSmallFrameBytes; a
 * larger one is checked by its header, then read into storage whose pages
 * are committed only as its bytes arrive. The peer must not send more than
 * the one frame (a reply, say) before it gets an answer.
 * @param fd    the connected socket
 * @param frame receives code, payload and the fds (close-on-exec)
 * @param error why it failed, for kError
 * @param spin  when given, how the first bytes are waited for before the
 *              blocking receive (ReceiveSpin.h)
 * @return what happened
 */
ReadOutcome readFrame(int fd, Frame* frame, IoError* error, ReceiveSpin* spin = nullptr);

/**
 * Writes one frame; the fds of payload go with its first byte.
 * @return true when the whole frame was handed to the kernel
 */
bool writeFrame(int fd, uint32_t code, const WireWriter& payload, IoError* error);

/**
 * The limit a service's refusal frame names.
 * @return false when the frame is no well-formed refusal
 */
bool refusalText(const Frame& frame, std::string* limit);

/**
 * After a send that the peer's close cut off: the refusal it sent before
 * closing, still queued on this end, if any.
 */
std::optional<std::string> queuedRefusal(int fd);

}  // namespace android::hardware::details

#endif  // HIDL_TRANSPORT_FRAMEIO_H
