// Campaign members, not built yet: each answers its failure value.
#include "ZylvndhalImpl.h"

namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation {

Return<void> ZylvndhalImpl::splitDelimiter(std::string /*text*/, std::string /*delimiter*/,
                                           std::vector<std::string>& /*pieces*/) {
    return ::android::hardware::Void();
}

bool ZylvndhalImpl::isNumber(const std::string& /*text*/) {
    return false;
}

Return<int32_t> ZylvndhalImpl::setCampOperation(std::string /*cmd*/, std::string /*param*/) {
    return -1;
}

Return<int32_t> ZylvndhalImpl::setCampModuleOperation(std::string /*cmd*/, std::string /*param*/) {
    return -1;
}

Return<std::string> ZylvndhalImpl::getCampStatus(std::string /*param*/) {
    return std::string();
}

}  // namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation
