// How connecting to a service's socket ended, for callers that tell the
// failures apart (a tool choosing its words) rather than parse the reason.
#ifndef HIDL_CONNECTOUTCOME_H
#define HIDL_CONNECTOUTCOME_H

namespace android::hardware::details {

enum class ConnectOutcome : int {
    kConnected,
    /** No socket at the path, or no directory: nothing serves there. */
    kNoSocket,
    /** A socket that nobody listens on: its service ended. */
    kNotListening,
    /** The socket or its directory refuses this process. */
    kPermissionDenied,
    /** Group or others may write the socket directory. */
    kUnsafeDirectory,
    /** Another user could have made the socket directory (see DirectoryTrust::kUntrusted). */
    kUntrustedDirectory,
    /** The service's backlog stayed full until the deadline. */
    kTimedOut,
    /** Any other failure; errnum says which. */
    kFailed,
};

}  // namespace android::hardware::details

namespace android::hardware {

using details::ConnectOutcome;

}  // namespace android::hardware

#endif  // HIDL_CONNECTOUTCOME_H
