#include "ModuleNumber.h"

#include <charconv>
#include <system_error>

namespace vendor::tevo::hardware::zylvndhal::campaign {

std::optional<uint32_t> parseModuleNumber(const std::string& digits) {
    // Module numbers are signed 32-bit values on the operator's side.
    int32_t value = 0;
    const char* end = digits.data() + digits.size();
    auto [stop, error] = std::from_chars(digits.data(), end, value, 10);
    if (digits.empty() || error != std::errc() || stop != end || value < 0) return std::nullopt;
    return static_cast<uint32_t>(value);
}

}  // namespace vendor::tevo::hardware::zylvndhal::campaign
