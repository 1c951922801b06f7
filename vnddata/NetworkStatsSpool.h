// The network statistics spool: the payload of the last valid record that a
// client sent, in a fixed file of the dropbox.
//
// Thread-safety: callers serialise writes (set_vnd_data holds the service lock).
#ifndef ZYLVNDHAL_VNDDATA_NETWORKSTATSSPOOL_H
#define ZYLVNDHAL_VNDDATA_NETWORKSTATSSPOOL_H

#include <vendor/tevo/hardware/zylvndhal/1.0/VendorDataProtocol.h>

#include <cstdint>
#include <string>

#include "storage/WriteContext.h"

namespace vendor::tevo::hardware::zylvndhal::vnddata {

/** The spool file; its directory is not created here. */
inline constexpr auto& kNetworkStatsSpool = V1_0::protocol::kNetStatsSpool;

/**
 * Replaces the spool file with one that holds the payload of a record, as a
 * whole file that is on stable storage when this answers 0. The record is
 * checked whole before the file system is touched, so a refused record leaves
 * the file as it was; a failed write removes it, so no reader ever finds a
 * partial or unsynced payload.
 *
 * @param record a 4-byte big-endian payload length n, at least 1 as a signed
 *        32-bit number, followed by exactly n payload bytes of any value
 * @param context the call the spool is written for: charged to its caller
 * @return 0 when the payload is stored, -1 otherwise
 */
int32_t storeNetworkStats(const storage::WriteContext& context, const std::string& record);

}  // namespace vendor::tevo::hardware::zylvndhal::vnddata

#endif  // ZYLVNDHAL_VNDDATA_NETWORKSTATSSPOOL_H
