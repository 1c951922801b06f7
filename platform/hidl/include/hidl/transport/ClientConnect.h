// Connecting to a service's socket from the calling side. The socket
// directory is checked first: where group or others may write it, anyone
// could have put their own socket in the service's place; where another user
// could have made it, that user could pose as the service. connect() then
// waits for room in the service's backlog, but never past a deadline.
//
// Thread-safe: nothing here keeps state.
#ifndef HIDL_TRANSPORT_CLIENTCONNECT_H
#define HIDL_TRANSPORT_CLIENTCONNECT_H

#include <android-base/unique_fd.h>
#include <hidl/ConnectOutcome.h>
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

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
    /** Another user owns it, and made it where no one chose that owner for it. */
    kUntrusted,
    /** It cannot be examined (stat failed otherwise). */
    kUnknown,
};

/** What the rule needs to know of one directory. */
struct DirectoryFacts {
    std::string path;
    uid_t owner = 0;
    mode_t mode = 0;
};

/** Who a client trusts to own a socket directory besides root. */
struct TrustedOwners {
    uid_t self = 0;
    /** $HIDL_SERVICE_UID, when it names a uid. */
    std::optional<uid_t> service;
    /** $HIDL_SERVICE_UID when it is set but names no uid, for the reason. */
    std::string badServiceUid;
};

/** This process's effective uid and $HIDL_SERVICE_UID. */
TrustedOwners trustedOwners();

/**
 * The rule, given what dir is: trusted when only its owner may write it and
 * that owner is root, the client or the service's uid, or when every
 * directory above it (above, "/" first) is root's and only root's to write,
 * so that root made it and chose its owner.
 * @param above read only when another uid owns dir
 * @param why for kUnsafe and kUntrusted, the reason, naming dir
 */
DirectoryTrust judgeSocketDirectory(const DirectoryFacts& dir,
                                    const std::vector<DirectoryFacts>& above,
                                    const TrustedOwners& owners, std::string* why);

/**
 * Whether a client may trust the sockets in dir, by judgeSocketDirectory on
 * what the file system says of dir and the directories above it.
 * @param why for every answer but kSafe, the reason, naming dir
 */
DirectoryTrust checkSocketDirectory(const std::string& dir, std::string* why);

struct ConnectResult {
    ConnectOutcome outcome = ConnectOutcome::kFailed;
    /** The connected socket (blocking, close-on-exec), for kConnected. */
    android::base::unique_fd fd;
    /** errno of the failed call, 0 for kUnsafeDirectory and kUntrustedDirectory. */
    int errnum = 0;
    /** Why it failed, for a person, naming the path; outcome says what kind of failure. */
    std::string error;
};

/**
 * Connects to the service socket at path, which lies in the socket
 * directory; waits for the service to take the connection until deadline
 * at the latest (a deadline already past still makes one attempt).
 */
ConnectResult connectToService(const std::string& path,
                               std::chrono::steady_clock::time_point deadline);

/** When getService gives up: kGetServiceTimeoutMs from now. */
std::chrono::steady_clock::time_point connectDeadline();

/** Whether an outcome means that nothing serves at the path (yet). */
bool meansAbsent(ConnectOutcome outcome);

/**
 * As connectToService, until connectDeadline(), and as soon as the socket
 * appears: a service that is just starting is waited for.
 */
ConnectResult waitAndConnect(const std::string& path);

}  // namespace android::hardware::details

#endif  // HIDL_TRANSPORT_CLIENTCONNECT_H
