// The transport's rate limits for the lines it writes about peers: one per
// reason, so that a flood of bad frames, refused connections or failed
// accepts costs the service a few lines a second however fast peers go.
//
// Thread-safe: each limit has its own lock.
#ifndef HIDL_SERVER_PEERLOGLIMITS_H
#define HIDL_SERVER_PEERLOGLIMITS_H

#include <posix/LogRateLimit.h>

#include "Connection.h"

namespace android::hardware::details {

struct PeerLogLimits {
    /** The process's one set. */
    static PeerLogLimits& get();

    /** A connection closed for what its peer sent: a malformed, cut or failed frame. */
    zylvndhal::posix::LogRateLimit malformed;
    /** A connection closed for a frame or reply not done by its deadline, or too slow. */
    zylvndhal::posix::LogRateLimit late;
    /** A connection refused at a limit or for lack of descriptors. */
    zylvndhal::posix::LogRateLimit refused;
    /** accept() failed: the listener rests. */
    zylvndhal::posix::LogRateLimit acceptFailed;
    /** A peer left before it took its reply. */
    zylvndhal::posix::LogRateLimit leftEarly;

    PeerLogLimits();
    /** Writes the counts of intervals that are over (from the sweep). */
    void flush();
};

/** The peer a line about connection names. */
inline zylvndhal::posix::LogPeer logPeerOf(const Connection& connection) {
    return {connection.processKey, connection.pid, connection.uid};
}

}  // namespace android::hardware::details

#endif  // HIDL_SERVER_PEERLOGLIMITS_H
