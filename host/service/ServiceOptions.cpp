#include "ServiceOptions.h"

#include <getopt.h>
#include <hidl/SocketTransport.h>
#include <hidl/TransportLimits.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/IZylvndhal.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vendor::tevo::hardware::zylvndhal::host {

namespace {

enum LongOnly { kLogLevel = 256 };

constexpr option kLongOptions[] = {
        {"instance", required_argument, nullptr, 'i'},
        {"threads", required_argument, nullptr, 't'},
        {"log-level", required_argument, nullptr, kLogLevel},
        {"verbose", no_argument, nullptr, 'v'},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
};
constexpr char kShortOptions[] = ":i:t:vhV";

struct LevelName {
    const char* name;
    android_LogPriority priority;
};
constexpr LevelName kLevels[] = {
        {"verbose", ANDROID_LOG_VERBOSE}, {"debug", ANDROID_LOG_DEBUG}, {"info", ANDROID_LOG_INFO},
        {"warn", ANDROID_LOG_WARN},       {"error", ANDROID_LOG_ERROR},
};

bool parseThreads(const char* text, size_t* threads, std::string* error) {
    const bool digitsOnly = text[0] != '\0' && std::strspn(text, "0123456789") == std::strlen(text);
    errno = 0;
    const unsigned long value = digitsOnly ? std::strtoul(text, nullptr, 10) : 0;
    if (!digitsOnly || errno != 0 || value < 1 || value > kMaxThreads) {
        *error = "--threads needs a number from 1 to " + std::to_string(kMaxThreads) + ", not '" +
                 text + "'";
        return false;
    }
    *threads = value;
    return true;
}

bool parseLevel(const char* text, android_LogPriority* priority, std::string* error) {
    for (const LevelName& level : kLevels) {
        if (std::strcmp(text, level.name) == 0) {
            *priority = level.priority;
            return true;
        }
    }
    *error = std::string("--log-level must be verbose, debug, info, warn or error, not '") + text +
             "'";
    return false;
}

bool checkInstance(const std::string& instance, std::string* error) {
    std::string reason;
    if (!::android::hardware::details::socketPath(V1_0::IZylvndhal::descriptor, instance, &reason)
                 .empty()) {
        return true;
    }
    *error = "bad instance '" + instance + "': " + reason;
    return false;
}

// The option getopt_long just refused, as the user wrote it. A long option
// always ends its argument, so optind has moved past it; a short one may sit
// in a group such as -vx, and optopt names it.
std::string refusedOption(char* const argv[]) {
    const char* last = optind > 0 ? argv[optind - 1] : nullptr;
    if (last != nullptr && std::strncmp(last, "--", 2) == 0) return last;
    if (optopt > 0 && optopt < 128) return std::string("-") + static_cast<char>(optopt);
    return last != nullptr ? last : "";
}

}  // namespace

bool parseServiceOptions(int argc, char* const argv[], ServiceOptions* options,
                         std::string* error) {
    ServiceOptions parsed;
    optind = 0;  // a fresh scan, also when called more than once
    opterr = 0;
    int c;
    while ((c = getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr)) != -1) {
        switch (c) {
            case 'i':
                parsed.instance = optarg;
                break;
            case 't':
                if (!parseThreads(optarg, &parsed.threads, error)) return false;
                break;
            case kLogLevel:
                if (!parseLevel(optarg, &parsed.minPriority, error)) return false;
                break;
            case 'v':
                parsed.minPriority = ANDROID_LOG_DEBUG;
                break;
            case 'h':
                parsed.action = ServiceOptions::Action::kHelp;
                break;
            case 'V':
                parsed.action = ServiceOptions::Action::kVersion;
                break;
            case ':':
                *error = "option " + refusedOption(argv) + " needs a value";
                return false;
            default:
                *error = "unknown option " + refusedOption(argv);
                return false;
        }
    }
    if (optind < argc) {
        *error = std::string("unexpected argument '") + argv[optind] + "'";
        return false;
    }
    if (parsed.action == ServiceOptions::Action::kServe && !checkInstance(parsed.instance, error)) {
        return false;
    }
    *options = parsed;
    return true;
}

std::string serviceUsage(const std::string& program) {
    using ::android::hardware::details::kDefaultSocketDir;
    using ::android::hardware::details::kMaxBlobBytes;
    const std::string maxBlobMiB = std::to_string(kMaxBlobBytes >> 20);
    return "usage: " + program + R"( [OPTION]...
Serves vendor.tevo.hardware.zylvndhal@1.0::IZylvndhal: the vendor dropbox under
/data/vendor/pomu and the vendor data commands, with an in-memory campaign
operator. Runs until SIGTERM or SIGINT, then removes its socket and exits 0.

  -i, --instance NAME    instance to serve (default "default"): 1 to 64 letters,
                         digits, '.', '_' or '-', not starting with '.', not
                         ending in ".lock" or ".new" (the socket's own files), and
                         short enough for the socket path to fit a Unix
                         socket address (at most 45 under /run/hidl)
  -t, --threads N        calls served at the same time, 1 to 64 (default 4)
      --log-level LEVEL  lowest log priority shown: verbose, debug, info
                         (default), warn or error
  -v, --verbose          same as --log-level debug
  -V, --version          print the version text the service reports and exit
  -h, --help             print this help and exit

The service listens on the Unix socket
  $HIDL_SOCKET_DIR/vendor.tevo.hardware.zylvndhal@1.0::IZylvndhal-NAME
(or )" + std::string(kDefaultSocketDir) +
           R"( when HIDL_SOCKET_DIR is unset or empty). The socket's file
permissions (0660) decide who may call. A socket left by a killed service is
replaced; when the instance is already served, the service refuses to start.
A string or byte vector argument may hold at most )" +
           maxBlobMiB + R"( MiB.
Logs go to the platform log (stderr on Linux).

Exit status: 0 after SIGTERM or SIGINT and for --help and --version, 1 when the
service cannot start, 2 for a bad command line.
)";
}

}  // namespace vendor::tevo::hardware::zylvndhal::host
