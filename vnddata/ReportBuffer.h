// The buffer into which get_vnd_data's report is written: its size bounds
// every text the command reports.
//
// Thread-safety: constants only.
#ifndef ZYLVNDHAL_VNDDATA_REPORTBUFFER_H
#define ZYLVNDHAL_VNDDATA_REPORTBUFFER_H

#include <vendor/tevo/hardware/zylvndhal/1.0/VendorDataProtocol.h>

#include <cstddef>

namespace vendor::tevo::hardware::zylvndhal::vnddata {

/** The report with its terminator; longer texts are cut to fit. */
inline constexpr size_t kReportSize = V1_0::protocol::kReportBufferBytes;

}  // namespace vendor::tevo::hardware::zylvndhal::vnddata

#endif  // ZYLVNDHAL_VNDDATA_REPORTBUFFER_H
