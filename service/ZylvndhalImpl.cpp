// Factory, host hooks and destruction of the service object.
#include "ZylvndhalImpl.h"

#include <log/log.h>

#include <mutex>
#include <utility>

#include "storage/QueueOwner.h"

namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation {

ZylvndhalImpl::ZylvndhalImpl() = default;

// The queue owner's watcher may be waiting for the lock to drop the queue:
// it is taken out under the lock and stopped outside it. The members then go
// in reverse order of declaration: the lock, then the queue, which unmaps its
// memory and closes its copies of the client's handles.
ZylvndhalImpl::~ZylvndhalImpl() {
    std::unique_ptr<QueueOwner> owner;
    {
        std::lock_guard<std::mutex> lock(mLock);
        owner = std::move(mQueueOwner);
    }
}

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
