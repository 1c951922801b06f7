// Campaign control: the campaign, module and status commands of the vendor
// data methods, handed to the entry points of the host's campaign operator,
// and the text helpers they parse their parameters with.
//
// Thread-safety: stateless; the entry points are called on the caller's
// thread, and the caller serialises what the host needs serialised
// (set_vnd_data holds the service lock while they run).
#ifndef ZYLVNDHAL_CAMPAIGN_CAMPAIGN_H
#define ZYLVNDHAL_CAMPAIGN_CAMPAIGN_H

#include <cstdint>
#include <string>
#include <vector>

namespace vendor::tevo::hardware::zylvndhal::campaign {

/** Campaign entry point of the host: op (1 start, 0 stop), licenseSN, collectors. */
using CampaignOperationFn = void (*)(uint32_t, std::string, std::vector<std::string>);
/** Module entry point of the host: op (1 start, 0 stop), moduleId. */
using ModuleOperationFn = void (*)(uint32_t, uint32_t);
/** Status entry point of the host: fills result (empty on entry) for moduleId. */
using CampaignStatusFn = void (*)(std::string&, uint32_t);

/**
 * Appends the pieces of text between the delimiters to pieces; an empty
 * delimiter gives text as one piece.
 */
void splitDelimiter(std::string text, const std::string& delimiter,
                    std::vector<std::string>& pieces);

/** Whether text holds the characters '0' to '9' only (an empty text does). */
bool isNumber(const std::string& text);

/**
 * startCamp and stopCamp: "SERIAL;a,b" to the campaign entry point.
 * @param campaignFn may be null: the command is then refused
 * @return 0, or -1 for an empty parameter or a missing entry point
 */
int32_t setCampOperation(const std::string& cmd, const std::string& param,
                         CampaignOperationFn campaignFn);

/** startModuleCamp and stopModuleCamp: a module number to the module entry point. */
int32_t setCampModuleOperation(const std::string& cmd, const std::string& param,
                               ModuleOperationFn moduleFn);

/** A status query "WORD;MODULE": the status entry point's text for the module. */
std::string getCampStatus(const std::string& param, CampaignStatusFn statusFn);

}  // namespace vendor::tevo::hardware::zylvndhal::campaign

#endif  // ZYLVNDHAL_CAMPAIGN_CAMPAIGN_H
