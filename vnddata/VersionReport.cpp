// The version text that the host registered.
#include <log/log.h>

#include <cstring>

#include "ReportBuffer.h"
#include "ZylvndhalImpl.h"

namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation {

Return<void> ZylvndhalImpl::get_zyltr_version(char* buf, int* len) {
    // The text is the host's and is read anew on every call, never kept.
    const char* version = mVersion;
    if (version == nullptr) {
        ALOGE("[ERROR] zyltr version is not registered");
        *len = -1;
        buf[0] = '\0';
        return ::android::hardware::Void();
    }
    // buf is the report buffer. The text is measured once, within the
    // report's bound: a host that changes it meanwhile can cut it short but
    // never make more bytes be copied than were measured.
    const size_t length = strnlen(version, kReportSize - 1);
    std::memcpy(buf, version, length);
    buf[length] = '\0';
    *len = static_cast<int>(length);
    return ::android::hardware::Void();
}

}  // namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation
