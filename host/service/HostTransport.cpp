// The service process over the socket transport of a Linux host.

#include <hidl/SocketTransport.h>
#include <hidl/TransportLimits.h>
#include <hidl/TransportStats.h>
#include <log/log.h>
#include <sys/resource.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/IZylvndhal.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/ServiceTexts.h>

#include <cerrno>
#include <cstring>

#include "DebugRoute.h"
#include "ServiceTransport.h"
#include "TransportFiguresSource.h"

namespace vendor::tevo::hardware::zylvndhal::host {

namespace {

namespace transport = ::android::hardware::details;

constexpr size_t kMiB = size_t{1} << 20;
// One largest frame must fit the budget, or such a call could never arrive.
constexpr size_t kMinFrameBudgetMiB = (transport::kMaxPayloadBytes + kMiB - 1) / kMiB;
// The minimum is rounded up, so a largest payload one byte over 2 MiB would need 3, while the
// default is rounded down, as in defaultPeerLimits(). Comparing whole MiB at compile time ensures
// that a command line without --frame-budget-mib passes checkPeerLimits().
static_assert(transport::ServerLimits{}.frameBudgetBytes / kMiB >= kMinFrameBudgetMiB,
              "the default budget must pass its own check");
// The default soft limit of 1024 descriptors would end the connections long
// before maxConnections. The process owns this policy: the transport only
// says when the limit it finds falls short.
void raiseDescriptorLimit(size_t maxConnections) {
    rlimit limit{};
    // Without the current limit there is nothing to compare with, so the process goes on with the
    // one it has.
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    const rlim_t wanted = static_cast<rlim_t>(transport::descriptorsFor(maxConnections));
    // A soft limit that is high enough already stays as it is, so this function never lowers it.
    if (limit.rlim_cur >= wanted) return;
    // An ordinary process may raise its soft limit no further than the hard one, so the request is
    // capped there: with 5000 wanted and a hard limit of 4096, granted is 4096 and the shortfall
    // is logged below.
    const rlim_t granted =
            limit.rlim_max == RLIM_INFINITY || limit.rlim_max >= wanted ? wanted : limit.rlim_max;
    limit.rlim_cur = granted;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
        // Saved at once, since a later library call may change errno.
        const int error = errno;
        ALOGW("cannot raise the descriptor limit to %llu: %s",
              static_cast<unsigned long long>(granted), std::strerror(error));
        return;
    }
    // The raise worked but fell short. This is a warning and no failure: the service still starts,
    // and descriptors may run out before maxConnections is reached.
    if (granted < wanted) {
        ALOGW("the hard descriptor limit (%llu) allows fewer than %zu connections",
              static_cast<unsigned long long>(granted), maxConnections);
    }
}

// The transport's struct holds the list's figures and nothing else: one it
// lacks fails the copy below, one it adds fails this.
static_assert(sizeof(transport::TransportStats) ==
                      sizeof(uint64_t) * stats::kTransportFigureCount +
                              sizeof(transport::TransportStats::callErrors),
              "the transport's figures and the service's list differ");

// The socket transport's snapshot as the service's figures show it.
stats::TransportFigures transportFigures() {
    const transport::TransportStats counts = transport::transportStats();
    stats::TransportFigures figures;
#define ZYLVNDHAL_COPY_TRANSPORT_FIGURE(member, json, kind, before, after) \
    figures.member = counts.member;
    ZYLVNDHAL_TRANSPORT_FIGURES(ZYLVNDHAL_COPY_TRANSPORT_FIGURE)
#undef ZYLVNDHAL_COPY_TRANSPORT_FIGURE
    for (stats::Method method : stats::kMethods) {
        figures.callErrors[stats::indexOf(method)] = counts.callErrors[stats::wireCode(method)];
    }
    return figures;
}

}  // namespace

// This answer makes longOptions() add the limit options to the ones it accepts.
bool transportHasPeerLimits() {
    return true;
}

// Reads the defaults from a fresh ServerLimits, so the parser and the help text follow the
// transport's own values. The budget is cut to whole MiB: a default of 10.5 MiB would become 10
// here, and applyPeerLimits() would then set 10.
PeerLimits defaultPeerLimits() {
    const transport::ServerLimits defaults;
    PeerLimits limits;
    limits.maxConnections = defaults.maxConnections;
    limits.maxConnectionsPerUid = defaults.maxConnectionsPerUid;
    limits.maxConnectionsPerProcess = defaults.maxConnectionsPerProcess;
    limits.frameBudgetMiB = defaults.frameBudgetBytes / kMiB;
    return limits;
}

// Tests the budget alone, because parseCount() has already kept the connection counts within their
// range. error is written only on refusal.
bool checkPeerLimits(const PeerLimits& limits, std::string* error) {
    if (limits.frameBudgetMiB < kMinFrameBudgetMiB) {
        *error = "--frame-budget-mib must be at least " + std::to_string(kMinFrameBudgetMiB) +
                 " (one largest call), not " + std::to_string(limits.frameBudgetMiB);
        return false;
    }
    return true;
}

void applyReceiveSpin(bool spins) {
    if (spins) return;
    transport::turnOffReceiveSpin();
    ALOGI("receive spin: off");
}

void applyPeerLimits(const PeerLimits& limits) {
    transport::ServerLimits server;
    server.maxConnections = limits.maxConnections;
    server.maxConnectionsPerUid = limits.maxConnectionsPerUid;
    server.maxConnectionsPerProcess = limits.maxConnectionsPerProcess;
    server.frameBudgetBytes = limits.frameBudgetMiB * kMiB;
    transport::setServerLimits(server);
    raiseDescriptorLimit(limits.maxConnections);
    ALOGI(V1_0::texts::kPeerLimits, limits.maxConnections, limits.maxConnectionsPerUid,
          limits.maxConnectionsPerProcess, limits.frameBudgetMiB);
}

// Takes its numbers from defaultPeerLimits() and kMinFrameBudgetMiB, so the help shows the same
// minimum that checkPeerLimits() enforces. serviceUsage() inserts the text between whole lines, so
// it must start at a line's beginning and end with a line break.
std::string peerLimitsUsage() {
    const PeerLimits defaults = defaultPeerLimits();
    return "      --max-connections N\n"
           "                         connections open at once, all clients together\n"
           "                         (default " +
           std::to_string(defaults.maxConnections) +
           ")\n"
           "      --max-connections-per-uid N\n"
           "                         connections open at once made by one client user\n"
           "                         (default " +
           std::to_string(defaults.maxConnectionsPerUid) +
           ")\n"
           "      --max-connections-per-process N\n"
           "                         connections open at once made by one client process\n"
           "                         (default " +
           std::to_string(defaults.maxConnectionsPerProcess) +
           ")\n"
           "      --frame-budget-mib N\n"
           "                         MiB that partly received calls may hold, all\n"
           "                         connections together (default " +
           std::to_string(defaults.frameBudgetMiB) + ", at least " +
           std::to_string(kMinFrameBudgetMiB) + ")\n";
}

// Lets the transport build the socket path and takes a non-empty result as approval, so the naming
// rules are not repeated here. An empty path means refusal, with the cause in reason. The path
// contains the socket directory, so a name that fits under a short directory may be too long under
// another.
bool checkInstanceName(const std::string& instance, std::string* error) {
    std::string reason;
    if (!transport::socketPath(V1_0::IZylvndhal::descriptor, instance, &reason).empty()) {
        return true;
    }
    *error = "bad instance '" + instance + "': " + reason;
    return false;
}

std::string instanceNameUsage() {
    return "1 to " + std::to_string(transport::kMaxInstanceLength) + R"( letters,
                         digits, '.', '_' or '-', not starting with '.', not
                         ending in ".lock" or ".new" (the socket's own files), and
                         short enough for the socket path to fit a Unix
                         socket address (at most )" +
           std::to_string(transport::maxInstanceLengthUnder(transport::kDefaultSocketDir,
                                                            V1_0::IZylvndhal::descriptor)) +
           " under " + std::string(transport::kDefaultSocketDir) + ")";
}

std::string transportUsage() {
    const std::string maxBlobMiB = std::to_string(transport::kMaxBlobBytes / kMiB);
    const transport::ServerLimits defaults;
    return R"(The service listens on the Unix socket
  $HIDL_SOCKET_DIR/vendor.tevo.hardware.zylvndhal@1.0::IZylvndhal-NAME
(or )" + std::string(transport::kDefaultSocketDir) +
           R"( when HIDL_SOCKET_DIR is unset or empty). The socket's file
permissions (0660) decide who may call. A socket left by a killed service is
replaced; when the instance is already served, the service refuses to start.
A listening socket for that path handed down by a service manager (LISTEN_FDS,
LISTEN_PID) is served instead, and its file is left to the manager.
On SIGTERM or SIGINT it removes its socket and lets the calls in progress end.
A connection beyond a limit is told which limit it met and closed at once,
with a warning in the log; so is a new one of a user that opens more than
)" + std::to_string(defaults.connectionsPerUidPerSecond) +
           " a second (" + std::to_string(defaults.connectionBurstPerUid) +
           R"( at once). A connection counts for the user and the
process that made it as long as it is open, whoever holds it by then.
A string or byte vector argument may hold at most )" +
           maxBlobMiB + " MiB.\n";
}

void exitWhenIdle(int64_t idleMs) {
    transport::setExitWhenIdle(idleMs);
}

void serveDebugDump(const ::android::sp<V1_0::implementation::ZylvndhalImpl>& service,
                    const CampaignOperator* campaignOperator, const char* version) {
    // The route's handler keeps both pointers and copies neither the operator nor the text, so
    // version too must stay valid as long as debug() can be called.
    routeDebugToDump(service, campaignOperator, version);
    // Passes the function and not its result, so the counters can be read when a dump needs them.
    V1_0::implementation::setTransportFiguresSource(transportFigures);
}

// This transport can stop, so the process does not end here and the status goes unused: the call
// returns, and joinRpcThreadpool() returns on the thread that waits in it.
void stopServing(int /*exitStatus*/) {
    transport::shutdownRpcThreadpool();
}

}  // namespace vendor::tevo::hardware::zylvndhal::host
