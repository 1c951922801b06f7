// Connecting to a service's socket from the calling side. The socket
// directory is checked first: where group or others may write it, anyone
// could have put their own socket in the service's place. connect() then
// waits for room in the service's backlog, but never past a deadline.
//
// Thread-safe: nothing here keeps state.
#ifndef HIDL_TRANSPORT_CLIENTCONNECT_H
#define HIDL_TRANSPORT_CLIENTCONNECT_H

#include <android-base/unique_fd.h>

#include <chrono>
#include <string>

namespace android::hardware::details {

enum class DirectoryTrust {
    /** A directory that only its owner may write. */
    kSafe,
    /** No such directory (yet). */
    kMissing,
    /** This process may not look into it. */
    kNoAccess,
    /** Group or others may write it, or it is no directory. */
    kUnsafe,
    /** It cannot be examined (stat failed otherwise). */
    kUnknown,
};

/**
 * Whether a client may trust the sockets in dir.
 * @param why for every answer but kSafe, the reason, naming dir
 */
DirectoryTrust checkSocketDirectory(const std::string& dir, std::string* why);

enum class ConnectOutcome {
    kConnected,
    /** No socket at the path, or no directory: nothing serves there. */
    kNoSocket,
    /** A socket that nobody listens on: its service ended. */
    kNotListening,
    /** The socket or its directory refuses this process. */
    kPermissionDenied,
    /** Group or others may write the socket directory. */
    kUnsafeDirectory,
    /** The service's backlog stayed full until the deadline. */
    kTimedOut,
    /** Any other failure; errnum says which. */
    kFailed,
};

struct ConnectResult {
    ConnectOutcome outcome = ConnectOutcome::kFailed;
    /** The connected socket (blocking, close-on-exec), for kConnected. */
    android::base::unique_fd fd;
    /** errno of the failed call, 0 for kUnsafeDirectory. */
    int errnum = 0;
    /**
     * Why it failed, naming the path. It starts with "no socket" (kNoSocket,
     * kNotListening), "permission denied on the socket" or "unsafe socket
     * directory", so that a tool can tell its user what to do.
     */
    std::string error;
};

/**
 * Connects to the service socket at path, which lies in the socket
 * directory; waits for the service to take the connection until deadline
 * at the latest (a deadline already past still makes one attempt).
 */
ConnectResult connectToService(const std::string& path,
                               std::chrono::steady_clock::time_point deadline);

}  // namespace android::hardware::details

#endif  // HIDL_TRANSPORT_CLIENTCONNECT_H
