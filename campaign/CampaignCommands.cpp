// Campaign, module and status commands handed to the host's campaign operator.
#include <log/log.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/ServiceTexts.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/VendorDataProtocol.h>

#include <optional>

#include "Campaign.h"
#include "ModuleNumber.h"

namespace vendor::tevo::hardware::zylvndhal::campaign {

namespace texts = V1_0::texts;

namespace protocol = V1_0::protocol;

int32_t setCampOperation(const std::string& cmd, const std::string& param,
                         CampaignOperationFn campaignFn) {
    ALOGI(texts::kCampaignCommand, cmd.c_str(), param.c_str());
    if (param.empty()) {
        ALOGE("%s", texts::kParamIsEmpty);
        return protocol::kCommandRefused;
    }
    std::vector<std::string> fields;
    splitDelimiter(param, protocol::kFieldSeparator, fields);
    const std::string& licenseSN = fields.front();
    const std::string& collectorList = fields.back();
    ALOGI(texts::kCampaignFields, licenseSN.c_str(), collectorList.c_str());
    std::vector<std::string> collectors;
    splitDelimiter(collectorList, protocol::kCollectorSeparator, collectors);

    std::optional<uint32_t> op;
    if (cmd.find(protocol::kStartCampaignCommand) != std::string::npos) {
        op = protocol::kOperationStart;
    } else if (cmd.find(protocol::kStopCampaignCommand) != std::string::npos) {
        op = protocol::kOperationStop;
    }
    if (!op) return protocol::kCommandDone;
    if (campaignFn == nullptr) {
        ALOGE("%s", texts::kCampaignEntryMissing);
        return protocol::kCommandRefused;
    }
    campaignFn(*op, licenseSN, collectors);
    return protocol::kCommandDone;
}

int32_t setCampModuleOperation(const std::string& cmd, const std::string& param,
                               ModuleOperationFn moduleFn) {
    ALOGI(texts::kModuleCommand, cmd.c_str(), param.c_str());
    if (param.empty()) {
        ALOGE("%s", texts::kParamIsEmpty);
        return protocol::kCommandRefused;
    }
    std::optional<uint32_t> moduleId;
    if (isNumber(param)) moduleId = parseModuleNumber(param);
    if (!moduleId) {
        ALOGE("%s", texts::kParamIsInvalid);
        return protocol::kCommandRefused;
    }

    std::optional<uint32_t> op;
    if (cmd == protocol::kStartModuleCommand) {
        op = protocol::kOperationStart;
    } else if (cmd == protocol::kStopModuleCommand) {
        op = protocol::kOperationStop;
    }
    if (!op) return protocol::kCommandDone;
    if (moduleFn == nullptr) {
        ALOGE("%s", texts::kModuleEntryMissing);
        return protocol::kCommandRefused;
    }
    moduleFn(*op, *moduleId);
    return protocol::kCommandDone;
}

std::string getCampStatus(const std::string& param, CampaignStatusFn statusFn) {
    ALOGI(texts::kStatusQuery, param.c_str());
    std::vector<std::string> fields;
    splitDelimiter(param, protocol::kFieldSeparator, fields);
    const std::string& cmd = fields.front();
    const std::string& moduleText = fields.back();
    ALOGI(texts::kStatusFields, cmd.c_str(), moduleText.c_str());

    std::optional<uint32_t> moduleId;
    if (isNumber(moduleText)) moduleId = parseModuleNumber(moduleText);
    std::string status;
    if (!moduleId) {
        ALOGE("%s", texts::kModuleTextInvalid);
        status = protocol::kInvalidModuleStatus;
    } else if (statusFn == nullptr) {
        ALOGE("%s", texts::kStatusEntryMissing);
    } else {
        statusFn(status, *moduleId);
    }
    ALOGI(texts::kStatusResult, status.c_str());
    return status;
}

}  // namespace vendor::tevo::hardware::zylvndhal::campaign
