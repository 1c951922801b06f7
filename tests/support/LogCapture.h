// Captures every platform log line of the process (priority, tag, message)
// through liblog's logger hook, debug lines included. One capture at a time.
#ifndef ZYL_TESTS_LOGCAPTURE_H
#define ZYL_TESTS_LOGCAPTURE_H

#include <android/log.h>

#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace zyltest {

struct LogLine {
    int priority;
    std::string tag;
    std::string message;

    bool operator==(const LogLine& other) const {
        return priority == other.priority && tag == other.tag && message == other.message;
    }
};

std::ostream& operator<<(std::ostream& out, const LogLine& line);

/** The service object's log tag, as the build sets it. */
inline constexpr char kTag[] = ZYL_HALIMPL_LOG_TAG;
/** The service process's own log tag. */
inline constexpr char kServiceTag[] = ZYL_SERVICE_LOG_TAG;

inline LogLine D(std::string message) {
    return {ANDROID_LOG_DEBUG, kTag, std::move(message)};
}
inline LogLine I(std::string message) {
    return {ANDROID_LOG_INFO, kTag, std::move(message)};
}
inline LogLine E(std::string message) {
    return {ANDROID_LOG_ERROR, kTag, std::move(message)};
}

class LogCapture {
  public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    /** Lines logged since construction or the last clear(), in order. */
    std::vector<LogLine> lines() const;
    /** Lines of the service's tag only. */
    std::vector<LogLine> serviceLines() const;
    bool contains(const LogLine& line) const;
    void clear();
};

}  // namespace zyltest

#endif  // ZYL_TESTS_LOGCAPTURE_H
