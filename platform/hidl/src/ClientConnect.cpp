/*
 * Connects to a service's Unix socket and sorts each way this can fail into a ConnectOutcome that
 * callers act on. connectToService makes one attempt: it checks the socket's directory, then
 * connects with the kernel's wait bounded by an absolute deadline. waitAndConnect repeats that
 * attempt under a single deadline for as long as meansAbsent says nothing serves there, sleeping
 * between tries on inotify or, without a watch, on a short timer. Nothing is shared between calls,
 * and a connected descriptor passes to the caller inside the ConnectResult.
 */
#include <hidl/SocketTransport.h>
#include <hidl/transport/ClientConnect.h>
#include <poll.h>
#include <posix/Timeval.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace android::hardware::details {

namespace {

using ::android::base::unique_fd;
using Clock = std::chrono::steady_clock;

// The part before the last slash: "/run/x/sock" gives "/run/x", "/sock" gives "/", and a bare
// "sock" gives ".", so the result is never empty for these forms.
std::string directoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Leaves fd unset. An errnum of 0 marks a refusal that came from no system call;
// ClientChannel::connectFailed turns it into PERMISSION_DENIED, and most other values into the
// negated errno.
ConnectResult failed(ConnectOutcome outcome, int errnum, std::string error) {
    ConnectResult result;
    result.outcome = outcome;
    result.errnum = errnum;
    result.error = std::move(error);
    return result;
}

ConnectResult fromErrno(const std::string& path, int errnum) {
    switch (errnum) {
        case ENOENT:
            return failed(ConnectOutcome::kNoSocket, errnum, "no socket at " + path);
        case ECONNREFUSED:
            return failed(ConnectOutcome::kNotListening, errnum,
                          "no socket listening at " + path + ": its service ended");
        case EACCES:
        case EPERM:
            return failed(ConnectOutcome::kPermissionDenied, errnum,
                          "permission denied on the socket " + path);
        // When SO_SNDTIMEO runs out, connect() on a Unix socket reports EAGAIN. It is stored as
        // ETIMEDOUT so that the caller's status speaks of a timeout.
        case EAGAIN:
        case ETIMEDOUT:
            return failed(ConnectOutcome::kTimedOut, ETIMEDOUT,
                          path + ": the service took no new connection in time (its backlog "
                                 "is full)");
        default:
            return failed(ConnectOutcome::kFailed, errnum, path + ": " + std::strerror(errnum));
    }
}

// Bounds the kernel's wait for room in the listener's backlog; 0 waits forever.
bool setSendTimeout(int fd, Clock::duration timeout) {
    const timeval value = zylvndhal::posix::toTimeval(
            std::chrono::duration_cast<std::chrono::microseconds>(timeout));
    return setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &value, sizeof(value)) == 0;
}

}  // namespace

ConnectResult connectToService(const std::string& path, Clock::time_point deadline) {
    std::string why;
    switch (checkSocketDirectory(directoryOf(path), &why)) {
        case DirectoryTrust::kSafe:
            break;
        // Reported like a missing socket, so waitAndConnect keeps waiting for a directory that is
        // yet to be created.
        case DirectoryTrust::kMissing:
            return failed(ConnectOutcome::kNoSocket, ENOENT,
                          "no socket at " + path + " (" + why + ")");
        case DirectoryTrust::kUnsafe:
            return failed(ConnectOutcome::kUnsafeDirectory, 0, why);
        case DirectoryTrust::kUntrusted:
            return failed(ConnectOutcome::kUntrustedDirectory, 0, why);
        case DirectoryTrust::kNoAccess:
            return failed(ConnectOutcome::kPermissionDenied, EACCES,
                          "permission denied on the socket " + path + " (" + why + ")");
        case DirectoryTrust::kUnknown:
            return failed(ConnectOutcome::kFailed, EIO, why);
    }
    sockaddr_un address = {};
    // The terminating null must fit too: with Linux's 108-byte sun_path, a path of 107 characters
    // passes and one of 108 is refused. The memcpy below relies on this.
    if (path.size() >= sizeof(address.sun_path)) {
        return failed(ConnectOutcome::kFailed, ENAMETOOLONG, path + ": too long for a socket");
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    ConnectResult result;
    result.fd.reset(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (result.fd < 0) return fromErrno(path, errno);
    // A Unix socket connects at once or, while the backlog is full, sleeps
    // in the kernel until there is room: SO_SNDTIMEO bounds that sleep.
    for (;;) {
        // Worked out anew for each try, so signals cannot stretch the wait. The floor of 1 ms
        // matters because a zero timeout would wait forever: a deadline already 20 ms past still
        // gives one brief attempt.
        const auto left =
                std::max<Clock::duration>(deadline - Clock::now(), std::chrono::milliseconds(1));
        if (!setSendTimeout(result.fd, left)) return fromErrno(path, errno);
        if (connect(result.fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) break;
        const int errnum = errno;
        if (errnum == EINTR && Clock::now() < deadline) continue;
        return fromErrno(path, errnum);
    }
    // Calls may send for as long as they need.
    if (!setSendTimeout(result.fd, Clock::duration::zero())) return fromErrno(path, errno);
    result.outcome = ConnectOutcome::kConnected;
    return result;
}

namespace {

using Clock = std::chrono::steady_clock;

// Poll period while the socket directory itself does not exist yet.
constexpr int kNoDirectoryPollMs = 50;

// Reads until the non-blocking descriptor has nothing left. The events' contents don't matter, but
// any left queued would make the next poll() return at once.
void drain(int fd) {
    char events[4096];
    while (read(fd, events, sizeof(events)) > 0) {
    }
}

}  // namespace

std::chrono::steady_clock::time_point connectDeadline() {
    return Clock::now() + std::chrono::milliseconds(kGetServiceTimeoutMs);
}

// A timeout or a permission failure doesn't count, since neither shows that the service is gone.
// ClientChannel relies on this too: a true result there marks the whole channel dead.
bool meansAbsent(ConnectOutcome outcome) {
    return outcome == ConnectOutcome::kNoSocket || outcome == ConnectOutcome::kNotListening;
}

// Connects as soon as the socket appears; a new socket takes its name by
// rename once it listens, which inotify reports as IN_MOVED_TO.
ConnectResult waitAndConnect(const std::string& path) {
    const auto deadline = connectDeadline();
    android::base::unique_fd events(inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    // Watched before the first attempt, so a socket that appears between a failed connect and the
    // poll() leaves an event queued and is not missed.
    const bool watching = events >= 0 && inotify_add_watch(events, socketDirectory().c_str(),
                                                           IN_CREATE | IN_MOVED_TO) >= 0;
    for (;;) {
        ConnectResult result = connectToService(path, deadline);
        if (!meansAbsent(result.outcome)) return result;
        const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // Out of time: the last attempt's result goes back, so the caller still learns why nothing
        // answered.
        if (left.count() <= 0) return result;
        if (watching) {
            pollfd ready = {events.get(), POLLIN, 0};
            poll(&ready, 1, static_cast<int>(left.count()));
            drain(events);
        } else {
            // The watch is not tried again, so this timer serves for the rest of the wait. With 20
            // ms left it sleeps 20 ms, not 50.
            poll(nullptr, 0, std::min<int>(kNoDirectoryPollMs, static_cast<int>(left.count())));
        }
    }
}

}  // namespace android::hardware::details
