// Campaign, module and status commands handed to the host's campaign operator.
#include <log/log.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/VendorDataProtocol.h>

#include <optional>

#include "ModuleNumber.h"
#include "ZylvndhalImpl.h"

namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation {

Return<int32_t> ZylvndhalImpl::setCampOperation(std::string cmd, std::string param) {
    ALOGI("%s, cmd=%s, param=%s", __func__, cmd.c_str(), param.c_str());
    if (param.empty()) {
        ALOGE("[ERROR] param is empty");
        return protocol::kCommandRefused;
    }
    std::vector<std::string> fields;
    splitDelimiter(param, protocol::kFieldSeparator, fields);
    const std::string& licenseSN = fields.front();
    const std::string& collectorList = fields.back();
    ALOGI("%s, licenseSN=%s, collectorList=%s", __func__, licenseSN.c_str(), collectorList.c_str());
    std::vector<std::string> collectors;
    splitDelimiter(collectorList, protocol::kCollectorSeparator, collectors);

    std::optional<uint32_t> op;
    if (cmd.find(protocol::kStartCampaignCommand) != std::string::npos) {
        op = protocol::kOperationStart;
    } else if (cmd.find(protocol::kStopCampaignCommand) != std::string::npos) {
        op = protocol::kOperationStop;
    }
    if (!op) return protocol::kCommandDone;
    if (mCampaignFn == nullptr) {
        ALOGE("[ERROR] campaign entry point is not registered");
        return protocol::kCommandRefused;
    }
    mCampaignFn(*op, licenseSN, collectors);
    return protocol::kCommandDone;
}

Return<int32_t> ZylvndhalImpl::setCampModuleOperation(std::string cmd, std::string param) {
    ALOGI("%s, cmd=%s, param=%s", __func__, cmd.c_str(), param.c_str());
    if (param.empty()) {
        ALOGE("[ERROR] param is empty");
        return protocol::kCommandRefused;
    }
    std::optional<uint32_t> moduleId;
    if (isNumber(param)) moduleId = parseModuleNumber(param);
    if (!moduleId) {
        ALOGE("[ERROR] param is invalid");
        return protocol::kCommandRefused;
    }

    std::optional<uint32_t> op;
    if (cmd == protocol::kStartModuleCommand) {
        op = protocol::kOperationStart;
    } else if (cmd == protocol::kStopModuleCommand) {
        op = protocol::kOperationStop;
    }
    if (!op) return protocol::kCommandDone;
    if (mModuleFn == nullptr) {
        ALOGE("[ERROR] module entry point is not registered");
        return protocol::kCommandRefused;
    }
    mModuleFn(*op, *moduleId);
    return protocol::kCommandDone;
}

Return<std::string> ZylvndhalImpl::getCampStatus(std::string param) {
    ALOGI("%s, param=%s", __func__, param.c_str());
    std::vector<std::string> fields;
    splitDelimiter(param, protocol::kFieldSeparator, fields);
    const std::string& cmd = fields.front();
    const std::string& moduleText = fields.back();
    ALOGI("%s, cmd=%s, moduleId=%s", __func__, cmd.c_str(), moduleText.c_str());

    std::optional<uint32_t> moduleId;
    if (isNumber(moduleText)) moduleId = parseModuleNumber(moduleText);
    std::string status;
    if (!moduleId) {
        ALOGE("[ERROR] moduleStr is invalid");
        status = protocol::kInvalidModuleStatus;
    } else if (mStatusFn == nullptr) {
        ALOGE("[ERROR] status entry point is not registered");
    } else {
        mStatusFn(status, *moduleId);
    }
    ALOGI("%s, result=%s", __func__, status.c_str());
    return status;
}

}  // namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation
