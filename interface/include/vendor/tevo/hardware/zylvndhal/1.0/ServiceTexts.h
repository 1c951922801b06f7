// The texts of the service's log lines and answers that clients, operators'
// scripts and tests match. They are part of the service's behaviour: never
// reword, re-case or correct one, however odd it reads; a new text gets a
// new constant.
//
// Thread-safety: constants only.
#ifndef VENDOR_TEVO_HARDWARE_ZYLVNDHAL_V1_0_SERVICETEXTS_H
#define VENDOR_TEVO_HARDWARE_ZYLVNDHAL_V1_0_SERVICETEXTS_H

namespace vendor::tevo::hardware::zylvndhal::V1_0::texts {

// Dropbox paths and files.
inline constexpr char kPathNotCorrect[] = "[ERROR] Path is not correct";
inline constexpr char kCannotOpenOutputFile[] = "[ERROR] Can't open output file";
inline constexpr char kFailedToWriteFile[] = "[ERROR] Failed to write file";
inline constexpr char kWrongData[] = "[ERROR] wrong data";
inline constexpr char kInvalidParameter[] = "[ERROR] invalid parameter";
/** Followed by ": " and the name. */
inline constexpr char kReservedName[] = "[ERROR] Path uses a name reserved for the service";

// Why a dropbox call was refused, as the service tells its client in its figures.
inline constexpr char kPathRefusedText[] =
        "refused: a dropbox path must start with \"/\" and hold no \"..\"";
inline constexpr char kLinkRefusedText[] =
        "refused: a symbolic link stands on the path below the dropbox root";

// The shared-memory queue.
inline constexpr char kNoQueueAttached[] = "[ERROR] mFmqSync == nullptr";
inline constexpr char kQueueNotInitialized[] = "[ERROR] fmq not initialized";
inline constexpr char kQueueReadFailed[] = "[ERROR] Failed to read data from fmq";

// The methods' info lines: printf formats. A caller's path shows as the file
// system sees it, up to a zero byte (hence "%.*s").
inline constexpr char kWriteDataCalled[] =
        "ZylvndhalImpl::write_data_to_vendor_dropbox(), spath=%.*s length=%d";
inline constexpr char kWriteDataAnswered[] =
        "ZylvndhalImpl::write_data_to_vendor_dropbox(), bres=%d ";
inline constexpr char kUpdatePropertyCalled[] =
        "ZylvndhalImpl::update_property(), path=%.*s, prop=%d";
inline constexpr char kRequestReadCalled[] =
        "ZylvndhalImpl::request_read(), path=%s count=%d read=%d ";
inline constexpr char kRequestReadAnswered[] = "ZylvndhalImpl::request_read(), bres=%d ";
inline constexpr char kQueueOwnerEnded[] =
        "ZylvndhalImpl: queue of process %d dropped, the process has ended";
inline constexpr char kCannotHoldProcess[] = "[ERROR] cannot hold process %d: %s";
inline constexpr char kGetVendorDataCalled[] = "get_vnd_data(), cmd=%s ";
inline constexpr char kSetVendorDataCalled[] = "set_vnd_data(), cmd=%s ";
inline constexpr char kNetworkStatsLength[] = "nwstats data length=%d";

// The dropbox's quota, its share per uid and its reserve of free space:
// the warning when one refuses a write, and what the service tells the
// client why (printf formats; sizes in the refusals as "1.5 MiB").
inline constexpr char kQuotaRefuses[] =
        "dropbox: the quota of %llu bytes refuses pid %d (uid %u): %llu bytes asked, %llu bytes "
        "of room left";
inline constexpr char kShareRefuses[] =
        "dropbox: the share of %llu bytes per uid (%u %% of the quota) refuses pid %d (uid %u): "
        "%llu bytes asked, %llu bytes of room left";
inline constexpr char kReserveRefuses[] =
        "dropbox: the reserve of %llu free bytes refuses pid %d (uid %u): %llu bytes asked, %llu "
        "bytes of room left";
inline constexpr char kQuotaRefusedText[] = "refused by the dropbox quota: %s of %s used";
inline constexpr char kShareRefusedText[] =
        "refused by the dropbox share per uid (%u %% of the quota): uid %u holds %s of its %s, %s "
        "left";
inline constexpr char kReserveRefusedText[] =
        "refused by the dropbox reserve: %s free, %s kept free, %s asked";
/** A name the service keeps for itself: the name stands between the two. */
inline constexpr char kReservedNameRefusedText[] = "refused: the name ";
inline constexpr char kReservedNameRefusedTextEnd[] = " is reserved for the service";

// How the service keeps count of what the dropbox holds: at start, and
// again when it finds the count may be wrong (kRecounting, with why).
inline constexpr char kLeftoversRemoved[] =
        "dropbox: %zu entries left by an earlier run removed; %llu bytes in %llu files";
inline constexpr char kLeftoversRemovedCountCut[] =
        "dropbox: %zu entries left by an earlier run removed; at least %llu bytes in %llu files "
        "(%zu directories too deep to look into, or the scan was cut short)";
inline constexpr char kRecounting[] = "dropbox: %s; counting again";
inline constexpr char kRootReplaced[] = "the dropbox root was replaced";
inline constexpr char kFilesChangedOutside[] = "files changed outside the service";
inline constexpr char kStoredFileChangedOutside[] = "a stored file changed outside the service";
inline constexpr char kCountedAgain[] = "dropbox: counted again: %llu bytes in %llu files";
inline constexpr char kCannotCount[] = "dropbox: cannot count what %s holds: %s";

// update_vendor_dropbox's and delete_dir_tree's debug lines: the absolute
// path, then one of these.
inline constexpr char kPathIsNull[] = " is null";
inline constexpr char kPathAlreadyExists[] = " is already exist";

// The queue's line of the dump: one of the first three, then the owner (and,
// for an owner of another pid namespace, the mark), then a line end.
inline constexpr char kQueueNone[] = "queue: none attached";
inline constexpr char kQueueUnusable[] = "queue: attached, not usable (its memory was refused)";
inline constexpr char kQueueAttached[] = "queue: attached, %zu bytes, %zu to read, %zu to write";
inline constexpr char kQueueOwner[] = ", owner pid %d";
inline constexpr char kQueueOwnerUnseen[] = " (another pid namespace)";
inline constexpr char kQueueUnknown[] = "queue: unknown (a call holds the service lock)";

// The network statistics spool; the store failure is followed by ": " and the reason.
inline constexpr char kInvalidData[] = "[ERROR] Invalid data";
inline constexpr char kCannotCreateSpool[] = "[ERROR] Can't create nwstats.tmp";
inline constexpr char kCannotStoreSpool[] = "[ERROR] Can't store nwstats.tmp";

// The build identity's info lines (get_vnd_data("BUILDID")): printf formats.
inline constexpr char kBuildIdNoFile[] = "get_build_id: %s file not exist. Use platform BuildId\n";
inline constexpr char kBuildIdNotFound[] =
        "get_build_id: Both APPS_ID and META_ID are not found. Use platform BuildId\n";
inline constexpr char kBuildIdAppsNoMemory[] = "get_build_id: malloc fail\n";
inline constexpr char kBuildIdMetaNoMemory[] = "get_build_id: malloc failed\n";
inline constexpr char kBuildIdRead[] = "get_build_id data = [%s] data_size = %d\n";

// The campaign, module and status commands' info lines: printf formats.
inline constexpr char kCampaignCommand[] = "setCampOperation, cmd=%s, param=%s";
inline constexpr char kCampaignFields[] = "setCampOperation, licenseSN=%s, collectorList=%s";
inline constexpr char kModuleCommand[] = "setCampModuleOperation, cmd=%s, param=%s";
inline constexpr char kStatusQuery[] = "getCampStatus, param=%s";
inline constexpr char kStatusFields[] = "getCampStatus, cmd=%s, moduleId=%s";
inline constexpr char kStatusResult[] = "getCampStatus, result=%s";

// Version text, campaign and module commands.
inline constexpr char kVersionNotRegistered[] = "[ERROR] zyltr version is not registered";
inline constexpr char kParamIsEmpty[] = "[ERROR] param is empty";
inline constexpr char kParamIsInvalid[] = "[ERROR] param is invalid";
inline constexpr char kModuleTextInvalid[] = "[ERROR] moduleStr is invalid";
inline constexpr char kCampaignEntryMissing[] = "[ERROR] campaign entry point is not registered";
inline constexpr char kModuleEntryMissing[] = "[ERROR] module entry point is not registered";
inline constexpr char kStatusEntryMissing[] = "[ERROR] status entry point is not registered";

// The service process's start and stop: printf formats (the interface and
// the instance, then the version and the threads; a signal's name).
inline constexpr char kServing[] = "serving %s/%s, version %s, %zu threads";
inline constexpr char kAlreadyServed[] = "%s/%s is already served by another process; not starting";
inline constexpr char kStopping[] = "%s: stopping";
inline constexpr char kStopped[] = "stopped";
inline constexpr char kPeerLimits[] =
        "peer limits: %zu connections, %zu per uid, %zu per process, %zu MiB of calls in arrival";

// What the service process finds missing at start, one warning a piece:
// printf formats of the path and why (an errno text or one of the reasons).
inline constexpr char kRootUnusable[] =
        "dropbox root %s: %s; every dropbox call will fail until it is a directory the service "
        "may write";
inline constexpr char kSharedUnusable[] =
        "shared directory %s: %s; calls below it and the network statistics spool will fail until "
        "the service may write it";
inline constexpr char kVersionFileUnusable[] =
        "firmware version file %s: %s; the build identity will report nothing";
inline constexpr char kNotADirectory[] = "it is not a directory";
inline constexpr char kNotARegularFile[] = "it is not a regular file";
inline constexpr char kMayNotWrite[] =
        "this process may not write it (%s; the service runs as uid %u, gid %u)";

// debug(): the line before the help text that answers an unknown option.
inline constexpr char kInvalidOption[] = "Invalid option";

// debug(): its help, its state lines (a name, then kRegistered or
// kNotRegistered, then a line end) and its errors.
inline constexpr char kDebugHelp[] =
        "usage: debug [--help | --stats [--json | --table | --openmetrics]]\n"
        "  (no option)            the service's state: attached queue, version text, campaign\n"
        "                         operator\n"
        "  --stats                the state, then the figures since the service started: its\n"
        "                         start and uptime, per method calls, failures, bytes in and\n"
        "                         latency (p50, p90, p99, max), for the heaviest caller uids\n"
        "                         calls, failures, bytes stored and p99, the transport, the\n"
        "                         dropbox (bytes, files, quota, reserve, free space) and the\n"
        "                         queue\n"
        "  --stats --json         the figures alone, as one JSON object\n"
        "  --stats --table        the figures alone, as the table\n"
        "  --stats --openmetrics  the figures alone, in the OpenMetrics text format\n"
        "  --help                 this text\n";
inline constexpr char kDumpVersionText[] = "version text: ";
inline constexpr char kDumpCampaignEntry[] = "campaign entry point: ";
inline constexpr char kDumpModuleEntry[] = "module entry point: ";
inline constexpr char kDumpStatusEntry[] = "status entry point: ";
inline constexpr char kRegistered[] = "registered";
inline constexpr char kNotRegistered[] = "not registered";
inline constexpr char kDumpNoFd[] = "[ERROR] debug: no fd to write the dump to";
inline constexpr char kDumpCannotWrite[] = "[ERROR] debug: cannot write the dump: %s";
/** The figures' table starts with this, then the uptime. */
inline constexpr char kStatsUptime[] = "service: up ";
/** The first column of the callers' table. */
inline constexpr char kCallersColumn[] = "caller uid";
/** The dropbox's count when it could not be made: in the JSON, and in the table with why. */
inline constexpr char kNotCounted[] = "not counted";
/** The service process's dump starts with this, then its version. */
inline constexpr char kDumpServiceVersion[] = "service version: ";

}  // namespace vendor::tevo::hardware::zylvndhal::V1_0::texts

#endif  // VENDOR_TEVO_HARDWARE_ZYLVNDHAL_V1_0_SERVICETEXTS_H
