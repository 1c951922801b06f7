// The version text that the host registered.
#include <log/log.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/ServiceTexts.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/VendorDataProtocol.h>

#include <cstring>

#include "VendorData.h"

namespace vendor::tevo::hardware::zylvndhal::vnddata {

namespace texts = V1_0::texts;

void readVersion(const char* version, char* buf, int* len) {
    if (version == nullptr) {
        ALOGE("%s", texts::kVersionNotRegistered);
        *len = V1_0::protocol::kNothingReported;
        buf[0] = '\0';
        return;
    }
    // buf is the report buffer. The host's text is measured once, within the
    // report's bound, and no more than that is copied: a host that changes
    // it meanwhile can cut the copy short but never make it overrun.
    const size_t measured = strnlen(version, kReportSize - 1);
    std::memcpy(buf, version, measured);
    buf[measured] = '\0';
    // A zero byte that arrived during the copy ends the report there too.
    *len = static_cast<int>(strnlen(buf, measured));
}

}  // namespace vendor::tevo::hardware::zylvndhal::vnddata
