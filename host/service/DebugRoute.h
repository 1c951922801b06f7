// What debug() shows when a client asks the served object for a dump.
#ifndef ZYLVNDHAL_HOST_SERVICE_DEBUGROUTE_H
#define ZYLVNDHAL_HOST_SERVICE_DEBUGROUTE_H

#include "CampaignOperator.h"
#include "ZylvndhalImpl.h"

namespace vendor::tevo::hardware::zylvndhal::host {

/**
 * Routes remote debug() calls of service to its own dump; the default dump
 * (no option) goes on with the service version and campaignOperator's state.
 * campaignOperator must outlive the service.
 */
void routeDebugToDump(const ::android::sp<V1_0::implementation::ZylvndhalImpl>& service,
                      const CampaignOperator* campaignOperator, const char* version);

}  // namespace vendor::tevo::hardware::zylvndhal::host

#endif  // ZYLVNDHAL_HOST_SERVICE_DEBUGROUTE_H
