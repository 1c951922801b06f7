// The version text that the host registered.
#include <log/log.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/VendorDataProtocol.h>

#include <cstring>

#include "ReportBuffer.h"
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
    // buf is the report buffer. The host's text is measured once, within the
    // report's bound, and no more than that is copied: a host that changes
    // it meanwhile can cut the copy short but never make it overrun.
    const size_t measured = strnlen(version, kReportSize - 1);
    std::memcpy(buf, version, measured);
    buf[measured] = '\0';
    // A zero byte that arrived during the copy ends the report there too.
    *len = static_cast<int>(strnlen(buf, measured));
    return ::android::hardware::Void();
}

}  // namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation
