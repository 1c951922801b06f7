// Factory, host hooks and destruction of the service object.
#include "ZylvndhalImpl.h"

#include <log/log.h>

namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation {

// Members go in reverse order of declaration: the lock, then the queue,
// which unmaps its memory and closes its copies of the client's handles.
ZylvndhalImpl::~ZylvndhalImpl() = default;

void ZylvndhalImpl::init_campaign_operator(CampaignOperationFn campaignFn,
                                           ModuleOperationFn moduleFn, CampaignStatusFn statusFn) {
    ALOGD("%s", "init_campaign_operator");
    mCampaignFn = campaignFn;
    mModuleFn = moduleFn;
    mStatusFn = statusFn;
}

void ZylvndhalImpl::set_zyltr_version(const char* version) {
    mVersion = version;
}

IZylvndhal* HIDL_FETCH_IZylvndhal(const char* /*name*/) {
    return new ZylvndhalImpl();
}

}  // namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation
