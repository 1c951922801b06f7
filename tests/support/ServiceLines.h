// The service's lines as it formats them from its texts (ServiceTexts.h), so
// a test matches the one spelling the service uses.
#ifndef ZYLTEST_SERVICELINES_H
#define ZYLTEST_SERVICELINES_H

#include <cstdio>
#include <string>
#include <vector>

namespace zyltest {

/** format (one of the service's texts) with args, as the service's log does. */
template <typename... Args>
std::string formatted(const char* format, Args... args) {
    const int length = std::snprintf(nullptr, 0, format, args...);
    if (length <= 0) return std::string();
    std::vector<char> line(static_cast<size_t>(length) + 1);
    std::snprintf(line.data(), line.size(), format, args...);
    return std::string(line.data(), static_cast<size_t>(length));
}

/** A caller's path as a "%.*s" takes it: its length, then its bytes. */
inline int pathLength(const std::string& path) {
    return static_cast<int>(path.size());
}

}  // namespace zyltest

#endif  // ZYLTEST_SERVICELINES_H
