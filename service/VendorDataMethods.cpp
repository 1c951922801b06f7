// The vendor data methods and their helpers: each calls the vendor data
// component, set_vnd_data under the service lock.
#include <log/log.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/ServiceTexts.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/VendorDataProtocol.h>

#include <mutex>
#include <string>

#include "CallContext.h"
#include "ZylvndhalImpl.h"
#include "campaign/Campaign.h"
#include "stats/CallRecord.h"
#include "vnddata/VendorData.h"

namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation {

Return<void> ZylvndhalImpl::get_vnd_data(const hidl_string& cmd, get_vnd_data_cb _hidl_cb) {
    stats::CallRecord record(stats::Method::kGetVndData, cmd.size());
    ALOGI(texts::kGetVendorDataCalled, cmd.c_str());
    vnddata::Report report;
    const std::string command(cmd);
    switch (vnddata::queryOf(command)) {
        case vnddata::Query::kBuildId:
            get_build_id(report.text, &report.length);
            break;
        case vnddata::Query::kVersion:
            get_zyltr_version(report.text, &report.length);
            break;
        case vnddata::Query::kCampaignStatus:
            report.put(getCampStatus(command));
            break;
        case vnddata::Query::kNothing:
            break;
    }
    record.finish(report.length < 0);
    _hidl_cb(report.length, hidl_string(report.text));
    return ::android::hardware::Void();
}

Return<int32_t> ZylvndhalImpl::set_vnd_data(const hidl_string& cmd, const hidl_string& param) {
    stats::CallRecord record(stats::Method::kSetVndData, cmd.size() + param.size());
    // Held to the end, also while the host's campaign and module entry points run.
    std::lock_guard<std::mutex> lock(mLock);
    ALOGI(texts::kSetVendorDataCalled, cmd.c_str());
    std::string command(cmd);
    std::string parameter(param);
    int32_t status = protocol::kCommandDone;
    switch (vnddata::commandOf(command)) {
        case vnddata::Command::kNetworkStats:
            status = vnddata::storeNetworkStats(callWriteContext(record), parameter);
            break;
        case vnddata::Command::kCampaign:
            status = setCampOperation(command, parameter);
            break;
        case vnddata::Command::kModule:
            status = setCampModuleOperation(command, parameter);
            break;
        case vnddata::Command::kOther:
            break;
    }
    return record.answer(status);
}

Return<int32_t> ZylvndhalImpl::escapeColonAndBar(char* dst, char* src) {
    return vnddata::escapeColonAndBar(dst, src);
}

Return<void> ZylvndhalImpl::get_build_id(char* buf, int* len) {
    vnddata::readBuildId(buf, len);
    return ::android::hardware::Void();
}

Return<void> ZylvndhalImpl::get_zyltr_version(char* buf, int* len) {
    // The text is the host's and is read anew on every call, never kept.
    vnddata::readVersion(mVersion, buf, len);
    return ::android::hardware::Void();
}

}  // namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation
