// Campaign, module and status commands handed to the host's campaign operator.
#include <log/log.h>

#include <optional>

#include "ModuleNumber.h"
#include "ZylvndhalImpl.h"

namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation {

namespace {

constexpr uint32_t kStart = 1;
constexpr uint32_t kStop = 0;

constexpr char kInvalidModule[] = "invalid module";

}  // namespace

Return<int32_t> ZylvndhalImpl::setCampOperation(std::string cmd, std::string param) {
    ALOGI("%s, cmd=%s, param=%s", __func__, cmd.c_str(), param.c_str());
    if (param.empty()) {
        ALOGE("[ERROR] param is empty");
        return -1;
    }
    std::vector<std::string> fields;
    splitDelimiter(param, ";", fields);
    const std::string& licenseSN = fields.front();
    const std::string& collectorList = fields.back();
    ALOGI("%s, licenseSN=%s, collectorList=%s", __func__, licenseSN.c_str(), collectorList.c_str());
    std::vector<std::string> collectors;
    splitDelimiter(collectorList, ",", collectors);

    std::optional<uint32_t> op;
    if (cmd.find("startCamp") != std::string::npos) {
        op = kStart;
    } else if (cmd.find("stopCamp") != std::string::npos) {
        op = kStop;
    }
    if (!op) return 0;
    if (mCampaignFn == nullptr) {
        ALOGE("[ERROR] campaign entry point is not registered");
        return -1;
    }
    mCampaignFn(*op, licenseSN, collectors);
    return 0;
}

Return<int32_t> ZylvndhalImpl::setCampModuleOperation(std::string cmd, std::string param) {
    ALOGI("%s, cmd=%s, param=%s", __func__, cmd.c_str(), param.c_str());
    if (param.empty()) {
        ALOGE("[ERROR] param is empty");
        return -1;
    }
    std::optional<uint32_t> moduleId;
    if (isNumber(param)) moduleId = parseModuleNumber(param);
    if (!moduleId) {
        ALOGE("[ERROR] param is invalid");
        return -1;
    }

    std::optional<uint32_t> op;
    if (cmd == "startModuleCamp") {
        op = kStart;
    } else if (cmd == "stopModuleCamp") {
        op = kStop;
    }
    if (!op) return 0;
    if (mModuleFn == nullptr) {
        ALOGE("[ERROR] module entry point is not registered");
        return -1;
    }
    mModuleFn(*op, *moduleId);
    return 0;
}

Return<std::string> ZylvndhalImpl::getCampStatus(std::string param) {
    ALOGI("%s, param=%s", __func__, param.c_str());
    std::vector<std::string> fields;
    splitDelimiter(param, ";", fields);
    const std::string& cmd = fields.front();
    const std::string& moduleText = fields.back();
    ALOGI("%s, cmd=%s, moduleId=%s", __func__, cmd.c_str(), moduleText.c_str());

    std::optional<uint32_t> moduleId;
    if (isNumber(moduleText)) moduleId = parseModuleNumber(moduleText);
    std::string status;
    if (!moduleId) {
        ALOGE("[ERROR] moduleStr is invalid");
        status = kInvalidModule;
    } else if (mStatusFn == nullptr) {
        ALOGE("[ERROR] status entry point is not registered");
    } else {
        mStatusFn(status, *moduleId);
    }
    ALOGI("%s, result=%s", __func__, status.c_str());
    return status;
}

}  // namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation
