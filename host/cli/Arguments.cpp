#include "Arguments.h"

#include <cerrno>
#include <cstdlib>
#include <limits>

namespace zylvndhal::cli {

bool parseInt32(const std::string& text, int32_t* value) {
    if (text.empty() || text.find_first_not_of("+-0123456789") != std::string::npos) return false;
    char* end = nullptr;
    errno = 0;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end != text.c_str() + text.size() ||
        parsed < std::numeric_limits<int32_t>::min() ||
        parsed > std::numeric_limits<int32_t>::max()) {
        return false;
    }
    *value = static_cast<int32_t>(parsed);
    return true;
}

bool isModuleNumber(const std::string& text) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    const size_t firstSignificant = text.find_first_not_of('0');
    if (firstSignificant == std::string::npos) return true;
    const std::string digits = text.substr(firstSignificant);
    constexpr char kMax[] = "2147483647";
    const size_t maxDigits = sizeof(kMax) - 1;
    return digits.size() < maxDigits || (digits.size() == maxDigits && digits <= kMax);
}

}  // namespace zylvndhal::cli
