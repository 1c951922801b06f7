// What the service process needs from its transport beyond the platform's
// calls (configureRpcThreadpool, registerAsService, joinRpcThreadpool): the
// instance name rules, the limits it grants peers, the dump route and an
// orderly stop. HostTransport.cpp implements it for the socket transport of
// a Linux host (the CMake build), DeviceTransport.cpp for the device's
// (Android.bp); a build compiles one of them.
//
// Thread-safety: call everything but stopServing() on the main thread before
// the service is registered; stopServing() from any thread but a transport
// thread.
#ifndef ZYLVNDHAL_HOST_SERVICE_SERVICETRANSPORT_H
#define ZYLVNDHAL_HOST_SERVICE_SERVICETRANSPORT_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "ZylvndhalImpl.h"

namespace vendor::tevo::hardware::zylvndhal::host {

class CampaignOperator;

/** What peers may cost the service, as the command line sets it. */
struct PeerLimits {
    /** Connections open at once, all peers together. */
    size_t maxConnections = 0;
    /** Connections open at once made by one peer process. */
    size_t maxConnectionsPerProcess = 0;
    /** MiB that partly received calls may hold, all connections together. */
    size_t frameBudgetMiB = 0;
    /** Connections open at once made by one peer uid. */
    size_t maxConnectionsPerUid = 0;
};

/** Whether the transport takes PeerLimits; when not, the options do not exist. */
bool transportHasPeerLimits();

/** The limits in force when the command line names none. */
PeerLimits defaultPeerLimits();

/**
 * Checks limits against what the transport can honour.
 * @param error why they are refused
 */
bool checkPeerLimits(const PeerLimits& limits, std::string* error);

/** Grants peers limits; call before registration. */
void applyPeerLimits(const PeerLimits& limits);

/** Whether a receive may spin a moment before it blocks; call before registration. */
void applyReceiveSpin(bool spins);

/** The --help lines of the limit options, with their defaults; empty without them. */
std::string peerLimitsUsage();

/**
 * Checks an instance name against the transport's rules.
 * @param error why it is refused
 */
bool checkInstanceName(const std::string& instance, std::string* error);

/** What --help says of the instance names it takes, to follow "(default "default"): ". */
std::string instanceNameUsage();

/** The --help paragraph on how clients reach the service. */
std::string transportUsage();

/** Lets joinRpcThreadpool() return after idleMs without a client (0: never); before registration.
 */
void exitWhenIdle(int64_t idleMs);

/**
 * Lets the transport answer debug() of service with its dump, followed by
 * the version and campaignOperator's state. campaignOperator must outlive
 * the service.
 */
void serveDebugDump(const ::android::sp<V1_0::implementation::ZylvndhalImpl>& service,
                    const CampaignOperator* campaignOperator, const char* version);

/**
 * Stops serving: joinRpcThreadpool() returns; or, where the transport cannot
 * stop, the process ends at once with exitStatus.
 */
void stopServing(int exitStatus);

}  // namespace vendor::tevo::hardware::zylvndhal::host

#endif  // ZYLVNDHAL_HOST_SERVICE_SERVICETRANSPORT_H
