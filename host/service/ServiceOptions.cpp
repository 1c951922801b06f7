#include "ServiceOptions.h"

#include <getopt.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

namespace vendor::tevo::hardware::zylvndhal::host {

namespace {

enum LongOnly {
    kLogLevel = 256,
    kMaxConnections,
    kMaxConnectionsPerUid,
    kMaxConnectionsPerProcess,
    kFrameBudgetMiB,
    kDropboxQuotaMiB,
    kDropboxReserveMiB,
    kExitWhenIdle,
    kDropboxSharePerUidPercent,
    kReceiveSpin,
    kMetricsFile,
    kMetricsInterval,
};

constexpr option kCommonOptions[] = {
        {"instance", required_argument, nullptr, 'i'},
        {"threads", required_argument, nullptr, 't'},
        {"log-level", required_argument, nullptr, kLogLevel},
        {"dropbox-quota-mib", required_argument, nullptr, kDropboxQuotaMiB},
        {"dropbox-reserve-mib", required_argument, nullptr, kDropboxReserveMiB},
        {"exit-when-idle", required_argument, nullptr, kExitWhenIdle},
        {"dropbox-share-per-uid-percent", required_argument, nullptr, kDropboxSharePerUidPercent},
        {"receive-spin", required_argument, nullptr, kReceiveSpin},
        {"metrics-file", required_argument, nullptr, kMetricsFile},
        {"metrics-interval", required_argument, nullptr, kMetricsInterval},
        {"verbose", no_argument, nullptr, 'v'},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
};
// Where the transport takes no limits these entries are left out, and --max-connections is then
// refused like a misspelt option.
constexpr option kLimitOptions[] = {
        {"max-connections", required_argument, nullptr, kMaxConnections},
        {"max-connections-per-uid", required_argument, nullptr, kMaxConnectionsPerUid},
        {"max-connections-per-process", required_argument, nullptr, kMaxConnectionsPerProcess},
        {"frame-budget-mib", required_argument, nullptr, kFrameBudgetMiB},
};
// The leading colon makes getopt_long return ':' for a missing value instead of '?', which lets
// the parser tell that case from an unknown option. The colon after i and t marks a required
// value.
constexpr char kShortOptions[] = ":i:t:vhV";

// The limit options only where the transport takes them.
std::vector<option> longOptions() {
    std::vector<option> options(std::begin(kCommonOptions), std::end(kCommonOptions));
    if (transportHasPeerLimits()) {
        options.insert(options.end(), std::begin(kLimitOptions), std::end(kLimitOptions));
    }
    // getopt_long finds the end of the table by this zero entry; without it the search would run
    // past the vector.
    options.push_back({nullptr, 0, nullptr, 0});
    return options;
}

struct LevelName {
    const char* name;
    android_LogPriority priority;
};
constexpr LevelName kLevels[] = {
        {"verbose", ANDROID_LOG_VERBOSE}, {"debug", ANDROID_LOG_DEBUG}, {"info", ANDROID_LOG_INFO},
        {"warn", ANDROID_LOG_WARN},       {"error", ANDROID_LOG_ERROR},
};

// A decimal number from 1 to max; option names it in the message.
bool parseCount(const char* option, const char* text, size_t max, size_t* count,
                std::string* error) {
    // strtoull alone would skip leading blanks, accept a sign and stop at trailing text, so "-1"
    // would become a huge number and "8x" would pass as 8.
    const bool digitsOnly = text[0] != '\0' && std::strspn(text, "0123456789") == std::strlen(text);
    // strtoull reports overflow through errno and does not clear it on success, so an old value
    // would look like a failure.
    errno = 0;
    const unsigned long long value = digitsOnly ? std::strtoull(text, nullptr, 10) : 0;
    // With a max of 64, "0" and "65" fail the range, a number of thirty digits fails through
    // errno, and "" fails as no digits. "007" passes as 7, since the base is fixed at 10. On
    // refusal count keeps its value.
    if (!digitsOnly || errno != 0 || value < 1 || value > max) {
        *error = std::string(option) + " needs a number from 1 to " + std::to_string(max) +
                 ", not '" + text + "'";
        return false;
    }
    *count = static_cast<size_t>(value);
    return true;
}

// Seconds, decimals allowed, from a millisecond to kMaxIdleExitSeconds.
bool parseIdleSeconds(const char* text, int64_t* ms, std::string* error) {
    const bool plain = text[0] != '\0' && std::strspn(text, "0123456789.") == std::strlen(text);
    char* end = nullptr;
    errno = 0;
    const double seconds = plain ? std::strtod(text, &end) : 0;
    const bool whole = plain && errno == 0 && *end == '\0';
    if (!whole || seconds < 0.001 || seconds > static_cast<double>(kMaxIdleExitSeconds)) {
        *error = "--exit-when-idle needs seconds from 0.001 to " +
                 std::to_string(kMaxIdleExitSeconds) + ", not '" + text + "'";
        return false;
    }
    *ms = static_cast<int64_t>(seconds * 1000 + 0.5);
    return true;
}

bool parseSwitch(const char* option, const char* text, bool* on, std::string* error) {
    if (std::strcmp(text, "on") == 0 || std::strcmp(text, "off") == 0) {
        *on = text[1] == 'n';
        return true;
    }
    *error = std::string(option) + " must be on or off, not '" + text + "'";
    return false;
}

// Names must match exactly, in lower case; priority is untouched when none does.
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

// The option getopt_long just refused, as the user wrote it. A long option
// always ends its argument, so optind has moved past it; a short one may sit
// in a group such as -vx, and optopt names it.
std::string refusedOption(char* const argv[]) {
    const char* last = optind > 0 ? argv[optind - 1] : nullptr;
    if (last != nullptr && std::strncmp(last, "--", 2) == 0) return last;
    // Shown as a letter only within ASCII; the LongOnly values start at 256 and would not survive
    // the cast.
    if (optopt > 0 && optopt < 128) return std::string("-") + static_cast<char>(optopt);
    return last != nullptr ? last : "";
}

}  // namespace

bool parseServiceOptions(int argc, char* const argv[], ServiceOptions* result, std::string* error) {
    ServiceOptions parsed;
    optind = 0;  // a fresh scan, also when called more than once
    opterr = 0;
    const std::vector<option> options = longOptions();
    bool intervalGiven = false;
    int c;
    while ((c = getopt_long(argc, argv, kShortOptions, options.data(), nullptr)) != -1) {
        switch (c) {
            case 'i':
                parsed.instance = optarg;
                break;
            case 't':
                if (!parseCount("--threads", optarg, kMaxThreads, &parsed.threads, error)) {
                    return false;
                }
                break;
            case kMaxConnections:
                if (!parseCount("--max-connections", optarg, kMaxConnectionsOption,
                                &parsed.limits.maxConnections, error)) {
                    return false;
                }
                break;
            case kMaxConnectionsPerUid:
                if (!parseCount("--max-connections-per-uid", optarg, kMaxConnectionsOption,
                                &parsed.limits.maxConnectionsPerUid, error)) {
                    return false;
                }
                break;
            case kMaxConnectionsPerProcess:
                if (!parseCount("--max-connections-per-process", optarg, kMaxConnectionsOption,
                                &parsed.limits.maxConnectionsPerProcess, error)) {
                    return false;
                }
                break;
            case kFrameBudgetMiB:
                if (!parseCount("--frame-budget-mib", optarg, kMaxFrameBudgetMiB,
                                &parsed.limits.frameBudgetMiB, error)) {
                    return false;
                }
                break;
            case kDropboxQuotaMiB:
                if (!parseCount("--dropbox-quota-mib", optarg, kMaxDropboxLimitMiB,
                                &parsed.dropboxQuotaMiB, error)) {
                    return false;
                }
                break;
            case kDropboxReserveMiB:
                if (!parseCount("--dropbox-reserve-mib", optarg, kMaxDropboxLimitMiB,
                                &parsed.dropboxReserveMiB, error)) {
                    return false;
                }
                break;
            case kExitWhenIdle:
                if (!parseIdleSeconds(optarg, &parsed.exitWhenIdleMs, error)) return false;
                break;
            case kDropboxSharePerUidPercent:
                if (!parseCount("--dropbox-share-per-uid-percent", optarg, kMaxDropboxSharePercent,
                                &parsed.dropboxSharePerUidPercent, error)) {
                    return false;
                }
                break;
            case kReceiveSpin:
                if (!parseSwitch("--receive-spin", optarg, &parsed.receiveSpin, error)) {
                    return false;
                }
                break;
            case kMetricsFile:
                parsed.metricsFile = optarg;
                if (parsed.metricsFile.empty()) {
                    *error = "--metrics-file needs a path";
                    return false;
                }
                break;
            case kMetricsInterval:
                intervalGiven = true;
                if (!parseCount("--metrics-interval", optarg, kMaxMetricsIntervalSeconds,
                                &parsed.metricsIntervalSeconds, error)) {
                    return false;
                }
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
    if (intervalGiven && parsed.metricsFile.empty()) {
        *error = "--metrics-interval needs --metrics-file";
        return false;
    }
    if (parsed.action == ServiceOptions::Action::kServe &&
        (!checkInstanceName(parsed.instance, error) || !checkPeerLimits(parsed.limits, error))) {
        return false;
    }
    *result = parsed;
    return true;
}

std::string serviceUsage(const std::string& program) {
    return "usage: " + program + R"( [OPTION]...
Serves vendor.tevo.hardware.zylvndhal@1.0::IZylvndhal: the vendor dropbox under
/data/vendor/pomu and the vendor data commands, with an in-memory campaign
operator. Runs until SIGTERM or SIGINT (or --exit-when-idle), then exits 0.

  -i, --instance NAME    instance to serve (default ")" +
           kDefaultInstance + "\"): " + instanceNameUsage() + R"(
  -t, --threads N        calls served at the same time, 1 to )" +
           std::to_string(kMaxThreads) + " (default " + std::to_string(kDefaultThreads) + ")\n" +
           peerLimitsUsage() +
           R"(      --dropbox-quota-mib N
                         MiB of regular files the dropbox may hold, all clients
                         together (default: no quota); a write beyond is refused
      --dropbox-reserve-mib N
                         MiB of free space a write must leave on the dropbox's
                         file system (default: none)
      --exit-when-idle SECONDS
                         end (exit 0) once no client has been connected for
                         SECONDS (decimals allowed; default: never), for a
                         service manager that starts it on the next connection
                         to the socket it hands down (LISTEN_FDS); a client
                         connecting meanwhile is served by that next start
      --dropbox-share-per-uid-percent N
                         with a quota: one uid may hold at most N % of it,
                         counted from the files its calls stored, 1 to 100
                         (default: no share)
      --receive-spin on|off
                         whether a receive spins a moment before it blocks,
                         which saves wake-ups on calls in quick succession
                         (default on; ZYLVNDHAL_RECEIVE_SPIN=0 turns it off
                         too)
      --metrics-file PATH
                         write the figures in the OpenMetrics text format to
                         PATH at start and every interval, through PATH.tmp
                         renamed over it (for a textfile collector, PATH ends
                         in .prom; default: no file)
      --metrics-interval SECONDS
                         seconds between two writes, 1 to )" +
           std::to_string(kMaxMetricsIntervalSeconds) + " (default " +
           std::to_string(kDefaultMetricsIntervalSeconds) + R"()
      --log-level LEVEL  lowest log priority shown: verbose, debug, info
                         (default), warn or error
  -v, --verbose          same as --log-level debug
  -V, --version          print the version text the service reports and exit
  -h, --help             print this help and exit

)" + transportUsage() +
           R"(Logs go to the platform log (stderr on Linux).

Exit status: 0 after SIGTERM or SIGINT, after an idle end and for --help and
--version, 1 when the service cannot start, 2 for a bad command line.
)";
}

}  // namespace vendor::tevo::hardware::zylvndhal::host
