// Keyword routing of get_vnd_data and set_vnd_data.
#include <log/log.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/VendorDataProtocol.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "NetworkStatsSpool.h"
#include "ReportBuffer.h"
#include "ZylvndhalImpl.h"

namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation {

namespace {

// The command begins with the keyword: a shorter command never matches.
template <size_t N>
bool beginsWith(const char* command, const char (&keyword)[N]) {
    return std::strncmp(command, keyword, N - 1) == 0;
}

// Puts text into the report, cut to what fits beside the terminator.
void putReport(const char* text, size_t length, char* report, int32_t* len) {
    length = std::min(length, protocol::kMaxReportLength);
    std::memcpy(report, text, length);
    report[length] = '\0';
    *len = static_cast<int32_t>(length);
}

}  // namespace

Return<void> ZylvndhalImpl::get_vnd_data(const hidl_string& cmd, get_vnd_data_cb _hidl_cb) {
    ALOGI("get_vnd_data(), cmd=%s ", cmd.c_str());
    char report[kReportSize] = {};
    int32_t len = protocol::kNothingReported;

    if (beginsWith(cmd.c_str(), protocol::kBuildIdCommand)) {
        get_build_id(report, &len);
    } else if (beginsWith(cmd.c_str(), protocol::kVersionCommand)) {
        get_zyltr_version(report, &len);
    } else if (!cmd.empty()) {
        std::string status = getCampStatus(std::string(cmd));
        putReport(status.c_str(), status.size(), report, &len);
    }

    _hidl_cb(len, hidl_string(report));
    return ::android::hardware::Void();
}

Return<int32_t> ZylvndhalImpl::set_vnd_data(const hidl_string& cmd, const hidl_string& param) {
    // Held to the end, also while the host's campaign and module entry points run.
    std::lock_guard<std::mutex> lock(mLock);
    ALOGI("set_vnd_data(), cmd=%s ", cmd.c_str());
    std::string command(cmd);
    std::string parameter(param);

    if (beginsWith(command.c_str(), protocol::kNetStatsCommand)) {
        return storeNetworkStats(parameter);
    }
    if (command == protocol::kStartCampaignCommand || command == protocol::kStopCampaignCommand) {
        return setCampOperation(command, parameter);
    }
    if (command == protocol::kStartModuleCommand || command == protocol::kStopModuleCommand) {
        return setCampModuleOperation(command, parameter);
    }
    return protocol::kCommandDone;
}

}  // namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation
