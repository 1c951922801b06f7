// The command line of the service process.
#ifndef ZYLVNDHAL_HOST_SERVICE_SERVICEOPTIONS_H
#define ZYLVNDHAL_HOST_SERVICE_SERVICEOPTIONS_H

#include <android/log.h>

#include <cstddef>
#include <string>

namespace vendor::tevo::hardware::zylvndhal::host {

inline constexpr char kDefaultInstance[] = "default";
inline constexpr size_t kDefaultThreads = 4;
inline constexpr size_t kMaxThreads = 64;

struct ServiceOptions {
    enum class Action { kServe, kHelp, kVersion };

    Action action = Action::kServe;
    std::string instance = kDefaultInstance;
    size_t threads = kDefaultThreads;
    android_LogPriority minPriority = ANDROID_LOG_INFO;
};

/**
 * Parses the arguments after the program name.
 * @param error why the command line is refused
 * @return false when it is refused
 */
bool parseServiceOptions(int argc, char* const argv[], ServiceOptions* options, std::string* error);

/** The --help text; program is the name the process was started by. */
std::string serviceUsage(const std::string& program);

}  // namespace vendor::tevo::hardware::zylvndhal::host

#endif  // ZYLVNDHAL_HOST_SERVICE_SERVICEOPTIONS_H
