/*
 * Turns the environment's scale into one time limit, worked out at the first call of patience(),
 * and polls conditions against it or a limit the caller gives.
 */
#include "Patience.h"

#include <cstdlib>
#include <thread>

namespace zyltest {

namespace {

constexpr std::chrono::milliseconds kBasePatience{20000};

double patienceScale() {
    const char* text = std::getenv("ZYL_TEST_PATIENCE_SCALE");
    if (text == nullptr) return 1;
    char* end = nullptr;
    const double scale = std::strtod(text, &end);
    // The whole text must parse: "0.5" gives 10 s, while "3x", "0" and "-1" leave the scale at 1.
    return end != text && *end == '\0' && scale > 0 ? scale : 1;
}

}  // namespace

std::chrono::milliseconds patience() {
    static const std::chrono::milliseconds scaled{
            static_cast<long long>(static_cast<double>(kBasePatience.count()) * patienceScale())};
    return scaled;
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    // The condition comes before the clock, so it is tested once even when within is zero.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kPollInterval);
    }
    return true;
}

}  // namespace zyltest
