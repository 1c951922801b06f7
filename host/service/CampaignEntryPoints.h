// The three plain entry points that the service object calls, bound to one
// CampaignOperator of the process: the entry-point types carry no context.
//
// Thread-safe once bound; bind before the service object is published.
#ifndef ZYLVNDHAL_HOST_SERVICE_CAMPAIGNENTRYPOINTS_H
#define ZYLVNDHAL_HOST_SERVICE_CAMPAIGNENTRYPOINTS_H

#include "CampaignOperator.h"
#include "ZylvndhalImpl.h"

namespace vendor::tevo::hardware::zylvndhal::host {

struct CampaignEntryPoints {
    V1_0::implementation::CampaignOperationFn campaign;
    V1_0::implementation::ModuleOperationFn module;
    V1_0::implementation::CampaignStatusFn status;
};

/**
 * Routes the entry points to op, which must outlive every call of them;
 * a later call routes them to another operator.
 */
CampaignEntryPoints bindCampaignEntryPoints(CampaignOperator* op);

}  // namespace vendor::tevo::hardware::zylvndhal::host

#endif  // ZYLVNDHAL_HOST_SERVICE_CAMPAIGNENTRYPOINTS_H
