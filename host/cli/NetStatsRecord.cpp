/*
 * Builds a record by putting a big-endian length in front of the payload bytes.
 */
#include "NetStatsRecord.h"

namespace zylvndhal::cli {

std::string makeNetStatsRecord(const std::vector<uint8_t>& payload) {
    const auto length = static_cast<uint32_t>(payload.size());
    std::string record;
    record.reserve(kNetStatsHeaderBytes + payload.size());
    // Takes the highest byte first: a length of 258 gives the bytes 00 00 01 02.
    for (int shift = 24; shift >= 0; shift -= 8) {
        record.push_back(static_cast<char>((length >> shift) & 0xff));
    }
    record.append(payload.begin(), payload.end());
    return record;
}

}  // namespace zylvndhal::cli
