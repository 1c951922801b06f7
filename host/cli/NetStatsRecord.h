// The network statistics record the service stores: the payload's length as
// 4 bytes, most significant first, then the payload.
//
// Thread-safety: stateless functions.
#ifndef ZYLVNDHAL_CLI_NETSTATSRECORD_H
#define ZYLVNDHAL_CLI_NETSTATSRECORD_H

#include <vendor/tevo/hardware/zylvndhal/1.0/VendorDataProtocol.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zylvndhal::cli {

/** Bytes of the length field in front of the payload. */
inline constexpr size_t kNetStatsHeaderBytes =
        ::vendor::tevo::hardware::zylvndhal::V1_0::protocol::kNetStatsHeaderBytes;

/**
 * @param payload 1 to 2^31 - 1 bytes; the caller checks the bound
 * @return the record, as the parameter of set_vnd_data(kNetStatsCommand, ...)
 */
std::string makeNetStatsRecord(const std::vector<uint8_t>& payload);

}  // namespace zylvndhal::cli

#endif  // ZYLVNDHAL_CLI_NETSTATSRECORD_H
