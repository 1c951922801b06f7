// The campaign members: each calls the campaign component with the host's
// entry points.
#include <string>
#include <vector>

#include "ZylvndhalImpl.h"
#include "campaign/Campaign.h"

namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation {

Return<void> ZylvndhalImpl::splitDelimiter(std::string text, std::string delimiter,
                                           std::vector<std::string>& pieces) {
    // The text is this call's own copy, so it can be moved on; the results come back through
    // pieces, not the return value.
    campaign::splitDelimiter(std::move(text), delimiter, pieces);
    return ::android::hardware::Void();
}

bool ZylvndhalImpl::isNumber(const std::string& text) {
    return campaign::isNumber(text);
}

// Forwards without taking mLock or making a CallRecord, unlike the dropbox calls. The three
// campaign calls that take an entry point differ in which one they pass: mCampaignFn here,
// mModuleFn for modules, mStatusFn for status.
Return<int32_t> ZylvndhalImpl::setCampOperation(std::string cmd, std::string param) {
    return campaign::setCampOperation(cmd, param, mCampaignFn);
}

Return<int32_t> ZylvndhalImpl::setCampModuleOperation(std::string cmd, std::string param) {
    return campaign::setCampModuleOperation(cmd, param, mModuleFn);
}

Return<std::string> ZylvndhalImpl::getCampStatus(std::string param) {
    return campaign::getCampStatus(param, mStatusFn);
}

}  // namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation
