// What the socket transport offers beyond the platform's calls: where the
// sockets live, a dump hook for served objects, and an orderly stop.
//
// A service "<fqName>/<instance>" listens on "<dir>/<fqName>-<instance>",
// <dir> being $HIDL_SOCKET_DIR or kDefaultSocketDir. The socket is made
// mode 0660: the file system decides who may call. A service serves only
// from a directory that no other uid (root aside) owns and that neither
// group nor others may write; it makes a missing one mode 0755. A client
// trusts one that neither group nor others may write and that root, its own
// uid or $HIDL_SERVICE_UID owns, or that root made for another owner.
//
// Thread-safe.
#ifndef HIDL_SOCKETTRANSPORT_H
#define HIDL_SOCKETTRANSPORT_H

#include <hidl/ConnectOutcome.h>
#include <hidl/HidlSupport.h>
#include <hidl/RequiresCxx17.h>
#include <hidl/Status.h>
#include <hidl/TransportLimits.h>
#include <sys/types.h>
#include <utils/StrongPointer.h>

#include <cstdint>
#include <functional>
#include <string>

namespace android::hidl::base::V1_0 {
struct IBase;
}  // namespace android::hidl::base::V1_0

namespace android::hardware::details {

/** Socket directory when HIDL_SOCKET_DIR is unset or empty. */
inline constexpr char kDefaultSocketDir[] = "/run/hidl";
/** Mode of every service socket. */
inline constexpr unsigned kSocketMode = 0660;
/** How long getService() waits for a service to appear. */
inline constexpr int kGetServiceTimeoutMs = 5000;

/** $HIDL_SOCKET_DIR, or kDefaultSocketDir. */
std::string socketDirectory();

/** Most characters of an instance name. */
constexpr size_t kMaxInstanceLength = 64;

/**
 * The longest instance name of fqName whose socket path fits a Unix socket
 * address under dir (at most kMaxInstanceLength).
 */
size_t maxInstanceLengthUnder(const std::string& dir, const std::string& fqName);

/**
 * The socket path of a service.
 * @param instance 1 to kMaxInstanceLength characters of [A-Za-z0-9._-], not
 *                 starting with '.'
 * @param error    why the name is refused
 * @return the path, or empty when refused
 */
std::string socketPath(const std::string& fqName, const std::string& instance, std::string* error);

/**
 * Answers a served object's debug(fd, options) instead of the object itself.
 * Remote calls hand it memory files in place of the caller's fds (see
 * hidl/DebugDeadline.h), so it may write without a care for the reader.
 */
using DebugHandler =
        std::function<Return<void>(const hidl_handle& fd, const hidl_vec<hidl_string>& options)>;

/**
 * Routes remote debug() calls of object to handler; an empty handler removes
 * the route. The object's own debug() answers when no handler is set.
 */
void setServiceDebugHandler(const sp<::android::hidl::base::V1_0::IBase>& object,
                            DebugHandler handler);

/**
 * Stops serving: removes every socket of this process, closes all
 * connections, waits for the calls in progress, then lets joinRpcThreadpool()
 * return. Safe from any thread but a transport thread.
 */
void shutdownRpcThreadpool();

/**
 * Lets joinRpcThreadpool() return once no client has been connected for
 * idleMs (0, the default: never), as a lazy service ends. Only where every
 * served socket was handed down by the service manager (LISTEN_FDS): the
 * process stops accepting and a client that connects meanwhile waits in the
 * socket's backlog, which the manager keeps, for the next start. A socket
 * made by the process would take its backlog along, so then it serves on
 * with a warning. Call before registerAsService().
 */
void setExitWhenIdle(int64_t idleMs);

/**
 * Sets what this process grants its peers. Takes effect for connections
 * accepted afterwards; call it before registerAsService().
 */
void setServerLimits(const ServerLimits& limits);

/** The limits in force. */
ServerLimits serverLimits();

/**
 * Stops the short spin before a blocking receive in this process, as
 * ZYLVNDHAL_RECEIVE_SPIN=0 in the environment does; call before serving.
 */
void turnOffReceiveSpin();

/** The process at the other end of a connection, as the kernel saw it connect. */
struct PeerCredentials {
    pid_t pid = 0;
    uid_t uid = 0;
    gid_t gid = 0;
};

/**
 * Connects to the socket of instance of fqName (without waiting for it to
 * appear) and reads who serves it.
 * @param error   why it failed, for a person: a refused name, or why the
 *                connection failed, naming the path
 * @param outcome when not null, what kind of failure it was
 *                (hidl/ConnectOutcome.h); kFailed for a refused name
 * @return true and *peer filled when a process answers
 */
bool servicePeerCredentials(const char* fqName, const std::string& instance, PeerCredentials* peer,
                            std::string* error, ConnectOutcome* outcome = nullptr);

}  // namespace android::hardware::details

// The public names of the transport's own, for hosts and tools.
namespace android::hardware {

using details::DebugHandler;
using details::kDefaultSocketDir;
using details::kGetServiceTimeoutMs;
using details::kMaxInstanceLength;
using details::kSocketMode;
using details::maxInstanceLengthUnder;
using details::PeerCredentials;
using details::serverLimits;
using details::servicePeerCredentials;
using details::setServerLimits;
using details::setServiceDebugHandler;
using details::shutdownRpcThreadpool;
using details::socketDirectory;
using details::socketPath;
using details::turnOffReceiveSpin;

}  // namespace android::hardware

#endif  // HIDL_SOCKETTRANSPORT_H
