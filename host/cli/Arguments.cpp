#include "Arguments.h"

#include <vendor/tevo/hardware/zylvndhal/1.0/VendorDataProtocol.h>

#include <cerrno>
#include <cstdlib>
#include <limits>

#include "Quote.h"

namespace zylvndhal::cli {
namespace {

const std::string kMaxModuleText =
        std::to_string(::vendor::tevo::hardware::zylvndhal::V1_0::protocol::kMaxModuleNumber);

}  // namespace

bool parseInt32(const std::string& text, int32_t* value) {
    // strtoll would skip leading blanks, so " 5" is refused here; "5-3" gets past this test and
    // fails below, where end stops at the '-'.
    if (text.empty() || text.find_first_not_of("+-0123456789") != std::string::npos) return false;
    char* end = nullptr;
    errno = 0;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    // "3000000000" fits a long long and leaves errno at 0, so the int32_t range needs its own
    // test; *value stays untouched on failure.
    if (errno != 0 || end != text.c_str() + text.size() ||
        parsed < std::numeric_limits<int32_t>::min() ||
        parsed > std::numeric_limits<int32_t>::max()) {
        return false;
    }
    *value = static_cast<int32_t>(parsed);
    return true;
}

bool parseSeconds(const std::string& text, std::chrono::milliseconds* value) {
    constexpr double kMaxSeconds = 24 * 60 * 60;
    const size_t dot = text.find('.');
    if (text.empty() || text == "." || text.find_first_not_of("0123456789.") != std::string::npos ||
        (dot != std::string::npos && text.find('.', dot + 1) != std::string::npos)) {
        return false;
    }
    const double seconds = std::strtod(text.c_str(), nullptr);
    if (seconds > kMaxSeconds) return false;
    auto ms = static_cast<int64_t>(seconds * 1000 + 0.5);
    if (ms == 0 && seconds > 0) ms = 1;
    *value = std::chrono::milliseconds(ms);
    return true;
}

bool isModuleNumber(const std::string& text) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    const size_t firstSignificant = text.find_first_not_of('0');
    if (firstSignificant == std::string::npos) return true;
    const std::string digits = text.substr(firstSignificant);
    // Compares digits as text, so no length can overflow: a shorter number is smaller, and equal
    // lengths order as numbers do.
    const size_t maxDigits = kMaxModuleText.size();
    return digits.size() < maxDigits || (digits.size() == maxDigits && digits <= kMaxModuleText);
}

std::string notAModuleNumber(const std::string& text) {
    return "MODULE " + quote(text) + " is not a module number (digits only, at most " +
           kMaxModuleText + ")";
}

std::string moduleHelp() {
    return "MODULE is a module number: digits only, at most " + kMaxModuleText + ".\n";
}

}  // namespace zylvndhal::cli
