// The transport's thread pool, with the platform's calls.
//
// Thread-safe; call configureRpcThreadpool before the first service is
// registered.
#ifndef HIDL_HIDLTRANSPORTSUPPORT_H
#define HIDL_HIDLTRANSPORTSUPPORT_H

#include <hidl/RequiresCxx17.h>

#include <cstddef>

namespace android::hardware {

/**
 * Sets how many calls this process serves at the same time, each on its own
 * transport thread. Without a call, one at a time.
 * @param maxThreads     calls served at once (0 counts as 1)
 * @param callerWillJoin whether the caller will call joinRpcThreadpool(); the
 *                       transport's threads run either way
 */
void configureRpcThreadpool(size_t maxThreads, bool callerWillJoin);

/**
 * Lends the calling thread to the transport. Returns only after
 * details::shutdownRpcThreadpool() (see hidl/SocketTransport.h).
 */
void joinRpcThreadpool();

}  // namespace android::hardware

#endif  // HIDL_HIDLTRANSPORTSUPPORT_H
