/*
 * Forwards three plain functions to one campaign operator held in a process-wide atomic pointer.
 * bindCampaignEntryPoints sets the pointer and returns the functions; each call loads it once and
 * is logged and dropped while it is null.
 */
#include "CampaignEntryPoints.h"

#include <log/log.h>

#include <atomic>

namespace vendor::tevo::hardware::zylvndhal::host {

namespace {

std::atomic<CampaignOperator*> gOperator{nullptr};

void onCampaign(uint32_t op, std::string licenseSN, std::vector<std::string> collectors) {
    CampaignOperator* target = gOperator.load();
    if (target == nullptr) {
        ALOGE("campaign command before the operator is bound, ignored");
        return;
    }
    target->operateCampaign(op, std::move(licenseSN), std::move(collectors));
}

void onModule(uint32_t op, uint32_t moduleId) {
    CampaignOperator* target = gOperator.load();
    if (target == nullptr) {
        ALOGE("module command before the operator is bound, ignored");
        return;
    }
    target->operateModule(op, moduleId);
}

void onStatus(std::string& result, uint32_t moduleId) {
    CampaignOperator* target = gOperator.load();
    if (target == nullptr) {
        ALOGE("status query before the operator is bound");
        // The caller's result stays as it was passed in.
        return;
    }
    result = target->status(moduleId);
}

}  // namespace

CampaignEntryPoints bindCampaignEntryPoints(CampaignOperator* op) {
    // Stored first, so whoever receives the functions finds op in place.
    gOperator.store(op);
    return {onCampaign, onModule, onStatus};
}

}  // namespace vendor::tevo::hardware::zylvndhal::host
