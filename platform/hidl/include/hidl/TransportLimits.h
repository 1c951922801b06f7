// The socket transport's limits: what one call may carry and what a service
// grants its peers. Host code and clients read them here, never from the
// frame layout.
#ifndef HIDL_TRANSPORTLIMITS_H
#define HIDL_TRANSPORTLIMITS_H

#include <hidl/RequiresCxx17.h>

#include <cstddef>
#include <cstdint>

namespace android::hardware::details {

/** Largest string or byte vector a frame may carry. */
constexpr uint32_t kMaxBlobBytes = 64u << 20;
/**
 * Largest payload of one frame, inline and out-of-line bytes together: one
 * full blob plus room for the other arguments.
 */
constexpr uint32_t kMaxPayloadBytes = kMaxBlobBytes + (64u << 10);
/**
 * Longest byte vector that follows its frame's payload on the stream. A
 * longer one travels in a sealed memfd passed with the frame: the sender
 * writes it once and the receiver maps it, instead of both copying it
 * through the socket.
 */
constexpr uint32_t kMaxStreamedVectorBytes = 64u << 10;
/** Most file descriptors one frame may carry, a byte vector's memfd included. */
constexpr uint32_t kMaxFrameFds = 16;
/** Bytes of the fixed start of every frame (hidl/transport/Wire.h checks its layout). */
constexpr size_t kFrameHeaderBytes = 20;
/**
 * Frames up to this size (header included) are received with one recvmsg;
 * larger ones are read straight into their own buffers.
 */
constexpr size_t kSmallFrameBytes = (size_t{64} << 10) + kFrameHeaderBytes;
/** Most ints of one native handle. */
constexpr uint32_t kMaxHandleInts = 64;
/** Most elements of a vector of strings or hashes. */
constexpr uint32_t kMaxListElements = 1024;
/** Most grantors of a queue descriptor. */
constexpr uint32_t kMaxGrantors = 8;

/**
 * A frame must arrive whole within a deadline that grows with its size:
 * this fixed part, counted from its first bytes (a service also gives a
 * client this long, plus its reply's size at the rate below, to take the
 * reply)...
 */
constexpr int64_t kFrameDeadlineBaseMs = 5000;
/** ...plus the time its announced bytes take at this rate. */
constexpr uint64_t kFrameMinBytesPerSecond = uint64_t{1} << 20;

/** The deadline of a frame of bytes bytes (header, payload and out-of-line part). */
constexpr int64_t frameDeadlineMs(uint64_t bytes) {
    return kFrameDeadlineBaseMs + static_cast<int64_t>(bytes * 1000 / kFrameMinBytesPerSecond);
}

/**
 * Budget a large frame in arrival holds beyond what it has received: what
 * one read may bring.
 */
constexpr size_t kLargeFrameReadWindowBytes = size_t{256} << 10;
/**
 * While other frames wait for budget, a large frame that holds some must
 * arrive at least this fast on average, or it is cut...
 */
constexpr uint64_t kLargeFrameMinBytesPerSecond = uint64_t{4} << 20;
/** ...once it has had this long to show its rate. */
constexpr int64_t kLargeFrameRateGraceMs = 1000;

/** Descriptors each connection holds: its socket and a pidfd of the process that made it. */
constexpr size_t kFdsPerConnection = 2;
/**
 * Descriptors beyond the connections: the listening socket, the event loop,
 * files being written, fds arriving with calls.
 */
constexpr size_t kSpareFds = 256;
/** The open file limit a serving process needs for maxConnections. */
constexpr size_t descriptorsFor(size_t maxConnections) {
    return maxConnections * kFdsPerConnection + kSpareFds;
}

/** What a serving process grants its peers; set before the first service is registered. */
struct ServerLimits {
    /** Connections open at once, all peers together. */
    size_t maxConnections = 4096;
    /** Connections open at once made by one peer uid (by the credentials at connect). */
    size_t maxConnectionsPerUid = 1024;
    /** Connections open at once made by one peer process (by the credentials at connect). */
    size_t maxConnectionsPerProcess = 64;
    /**
     * New connections one peer uid may open a second on average, and at once
     * after a pause; one beyond is refused at once, and the service accepts
     * a moment later while that uid goes on. A client keeps its connections
     * (at most 16 per process and instance): far below either.
     */
    size_t connectionsPerUidPerSecond = 1024;
    size_t connectionBurstPerUid = 4096;
    /**
     * Bytes held by all frames in arrival together. Frames larger than
     * kSmallFrameBytes may take all but a sixteenth of it, which stays for
     * the small frames of ordinary calls.
     */
    size_t frameBudgetBytes = size_t{256} << 20;
    /**
     * Of the large frames' share, the percentage one process and one uid
     * may hold while other frames wait for budget (alone, a frame may take
     * more).
     */
    unsigned largeFrameSharePerProcessPercent = 25;
    unsigned largeFrameSharePerUidPercent = 50;
};

}  // namespace android::hardware::details

// The public names of the limits hosts and tools read.
namespace android::hardware {

using details::kMaxBlobBytes;
using details::ServerLimits;

}  // namespace android::hardware

#endif  // HIDL_TRANSPORTLIMITS_H
