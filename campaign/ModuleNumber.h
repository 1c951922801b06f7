// Conversion of a module number text to the value handed to the host's
// campaign operator.
//
// Thread-safety: stateless; safe on any number of threads.
#ifndef ZYLVNDHAL_CAMPAIGN_MODULENUMBER_H
#define ZYLVNDHAL_CAMPAIGN_MODULENUMBER_H

#include <cstdint>
#include <optional>
#include <string>

namespace vendor::tevo::hardware::zylvndhal::campaign {

/**
 * Reads a module number that has already passed the digit test.
 * @param digits text of the characters '0' to '9' only, leading zeros allowed
 * @return the value in base 10, or nothing when the text is empty or the value
 *         exceeds 2147483647
 */
std::optional<uint32_t> parseModuleNumber(const std::string& digits);

}  // namespace vendor::tevo::hardware::zylvndhal::campaign

#endif  // ZYLVNDHAL_CAMPAIGN_MODULENUMBER_H
