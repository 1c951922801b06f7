// The version text that the host registered.
#include <log/log.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/VendorDataProtocol.h>

#include <cstring>

#include "ZylvndhalImpl.h"

namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation {

Return<void> ZylvndhalImpl::get_zyltr_version(char* buf, int* len) {
    // The text is the host's and is read anew on every call, never kept.
    const char* version = mVersion;
    if (version == nullptr) {
        ALOGE("[ERROR] zyltr version is not registered");
        *len = protocol::kNothingReported;
        buf[0] = '\0';
        return ::android::hardware::Void();
    }
    size_t length = std::strlen(version);
    *len = static_cast<int>(length);
    std::memcpy(buf, version, length + 1);
    return ::android::hardware::Void();
}

}  // namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation
