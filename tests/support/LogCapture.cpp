/*
 * Collects log lines in a process-wide list by installing record() as the liblog logger. The list
 * and its mutex are globals shared by all captures, so starting a new one empties what an earlier
 * one recorded. The query methods work on a copy taken under the lock, so other threads may go on
 * logging meanwhile.
 */
#include "LogCapture.h"

#include <algorithm>

namespace zyltest {

namespace {

std::mutex gMutex;
std::vector<LogLine> gLines;

void record(const struct __android_logger_data* data, const char* message) {
    std::lock_guard<std::mutex> lock(gMutex);
    gLines.push_back({data->priority, data->tag != nullptr ? data->tag : "", message});
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const LogLine& line) {
    return out << "{" << line.priority << ", " << line.tag << ", \"" << line.message << "\"}";
}

LogCapture::LogCapture() {
    clear();
    // Lines below the minimum priority may be dropped before they reach the logger.
    __android_log_set_minimum_priority(ANDROID_LOG_VERBOSE);
    __android_log_set_logger(record);
}

LogCapture::~LogCapture() {
    // Installs the stderr logger, whichever logger was set before the capture.
    __android_log_set_logger(__android_log_stderr_logger);
}

std::vector<LogLine> LogCapture::lines() const {
    std::lock_guard<std::mutex> lock(gMutex);
    return gLines;
}

std::vector<LogLine> LogCapture::serviceLines() const {
    std::vector<LogLine> all = lines();
    all.erase(std::remove_if(all.begin(), all.end(),
                             [](const LogLine& line) { return line.tag != kTag; }),
              all.end());
    return all;
}

bool LogCapture::contains(const LogLine& line) const {
    std::vector<LogLine> all = lines();
    return std::find(all.begin(), all.end(), line) != all.end();
}

void LogCapture::clear() {
    std::lock_guard<std::mutex> lock(gMutex);
    gLines.clear();
}

}  // namespace zyltest
