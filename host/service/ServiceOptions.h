// The command line of the service process. The limit options exist only
// when the transport takes them (ServiceTransport.h).
//
// Thread-safety: parseServiceOptions uses getopt's globals: main thread only.
#ifndef ZYLVNDHAL_HOST_SERVICE_SERVICEOPTIONS_H
#define ZYLVNDHAL_HOST_SERVICE_SERVICEOPTIONS_H

#include <android/log.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/DefaultInstance.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "ServiceTransport.h"

namespace vendor::tevo::hardware::zylvndhal::host {

using V1_0::kDefaultInstance;
inline constexpr size_t kDefaultThreads = 4;
inline constexpr size_t kMaxThreads = 64;
static_assert(kDefaultThreads >= 1 && kDefaultThreads <= kMaxThreads);
/** Largest value of --max-connections, --max-connections-per-uid and -per-process. */
inline constexpr size_t kMaxConnectionsOption = size_t{1} << 20;
/** Largest value of --frame-budget-mib (1 TiB). */
inline constexpr size_t kMaxFrameBudgetMiB = size_t{1} << 20;
/** Largest value of --exit-when-idle, in seconds (a day). */
inline constexpr int64_t kMaxIdleExitSeconds = 24 * 60 * 60;
/** Largest value of --dropbox-quota-mib and --dropbox-reserve-mib (1 TiB). */
inline constexpr size_t kMaxDropboxLimitMiB = size_t{1} << 20;
/** --metrics-interval: its default and its largest value (a day). */
inline constexpr size_t kDefaultMetricsIntervalSeconds = 15;
inline constexpr size_t kMaxMetricsIntervalSeconds = 86400;
/** Largest value of --dropbox-share-per-uid-percent. */
inline constexpr size_t kMaxDropboxSharePercent = 100;

struct ServiceOptions {
    enum class Action { kServe, kHelp, kVersion };

    Action action = Action::kServe;
    std::string instance = kDefaultInstance;
    size_t threads = kDefaultThreads;
    android_LogPriority minPriority = ANDROID_LOG_INFO;
    PeerLimits limits = defaultPeerLimits();
    /** MiB of regular files the dropbox may hold, all clients together; 0 for no quota. */
    size_t dropboxQuotaMiB = 0;
    /** MiB of free space a write must leave on the dropbox's file system; 0 for none. */
    size_t dropboxReserveMiB = 0;
    /** Milliseconds without a client after which the service ends; 0 never. */
    int64_t exitWhenIdleMs = 0;
    /** The part of the quota one uid may hold, in percent; 0 for no share. */
    size_t dropboxSharePerUidPercent = 0;
    /** Whether receives spin a moment before they block (--receive-spin on|off). */
    bool receiveSpin = true;
    /** Where to write the figures for a textfile collector; empty: nowhere. */
    std::string metricsFile;
    /** Seconds between two writes of metricsFile. */
    size_t metricsIntervalSeconds = kDefaultMetricsIntervalSeconds;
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
