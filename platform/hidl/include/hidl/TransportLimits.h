// The socket transport's limits: what one call may carry and what a service
// grants its peers. Host code and clients read them here, never from the
// frame layout.
#ifndef HIDL_TRANSPORTLIMITS_H
#define HIDL_TRANSPORTLIMITS_H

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
/** Most file descriptors one frame may carry. */
constexpr uint32_t kMaxFrameFds = 16;
/** Most ints of one native handle. */
constexpr uint32_t kMaxHandleInts = 64;
/** Most elements of a vector of strings or hashes. */
constexpr uint32_t kMaxListElements = 1024;
/** Most grantors of a queue descriptor. */
constexpr uint32_t kMaxGrantors = 8;

/** What a serving process grants its peers; set before the first service is registered. */
struct ServerLimits {
    /** Connections open at once, all peers together. */
    size_t maxConnections = 4096;
    /** Connections open at once from one peer process (by its credentials). */
    size_t maxConnectionsPerProcess = 64;
    /** Bytes held by all partly received frames together. */
    size_t frameBudgetBytes = size_t{256} << 20;
};

}  // namespace android::hardware::details

#endif  // HIDL_TRANSPORTLIMITS_H
