// The service process over the device's HIDL transport, which offers only
// the platform's calls: no limits to set, debug() answered by the platform,
// and init's SIGTERM ends the process.

#include <log/log.h>
#include <unistd.h>

#include "ServiceTransport.h"

namespace vendor::tevo::hardware::zylvndhal::host {

bool transportHasPeerLimits() {
    return false;
}

PeerLimits defaultPeerLimits() {
    return {};
}

bool checkPeerLimits(const PeerLimits&, std::string*) {
    return true;
}

void applyPeerLimits(const PeerLimits&) {}

// The device's binder driver does not spin.
void applyReceiveSpin(bool) {}

std::string peerLimitsUsage() {
    return "";
}

bool checkInstanceName(const std::string& instance, std::string* error) {
    if (!instance.empty()) return true;
    *error = "bad instance '': an instance name must not be empty";
    return false;
}

std::string instanceNameUsage() {
    return "any name but the empty one";
}

std::string transportUsage() {
    return "Clients reach it through the device's HIDL transport, as init starts it\n"
           "from its .rc file and the VINTF manifest declares it.\n";
}

void exitWhenIdle(int64_t idleMs) {
    if (idleMs > 0) ALOGW("--exit-when-idle: the device's transport has no idle end; serving on");
}

void serveDebugDump(const ::android::sp<V1_0::implementation::ZylvndhalImpl>&,
                    const CampaignOperator*, const char*) {}

void stopServing(int exitStatus) {
    // The platform's thread pool has no end. A file gets its name only once
    // it is complete, so a call cut short here leaves nothing half written.
    ALOGI("stopped");
    _exit(exitStatus);
}

}  // namespace vendor::tevo::hardware::zylvndhal::host
