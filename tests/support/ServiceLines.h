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

/** The part of line before mark, or all of it: for a line whose other figures a test cannot know.
 */
inline std::string before(const std::string& line, const char* mark) {
    return line.substr(0, line.find(mark));
}

/** The part of line after mark, or all of it. */
inline std::string after(const std::string& line, const char* mark) {
    const size_t at = line.find(mark);
    return at == std::string::npos ? line : line.substr(at + std::string(mark).size());
}

/** A caller's path as a "%.*s" takes it: its length, then its bytes. */
inline int pathLength(const std::string& path) {
    return static_cast<int>(path.size());
}

}  // namespace zyltest

#endif  // ZYLTEST_SERVICELINES_H
