// The words and limits that get_vnd_data and set_vnd_data speak, and the
// fixed paths the service names in them: the one place the service object,
// its host's campaign operator and the clients take them from.
//
// Thread-safety: constants only.
#ifndef VENDOR_TEVO_HARDWARE_ZYLVNDHAL_V1_0_VENDORDATAPROTOCOL_H
#define VENDOR_TEVO_HARDWARE_ZYLVNDHAL_V1_0_VENDORDATAPROTOCOL_H

#include <hidl/RequiresCxx17.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

namespace vendor::tevo::hardware::zylvndhal::V1_0::protocol {

// get_vnd_data: a command that begins with one of these words gets its report.
/** The build identity read from kFirmwareVersionFile. */
inline constexpr char kBuildIdCommand[] = "BUILDID";
/** The version text the service's host registered. */
inline constexpr char kVersionCommand[] = "ZYLTR_VERSION";
// Any other non-empty command is a status query "WORD;MODULE": only the last
// field counts, the first is logged.
/** The first field clients put in a status query. */
inline constexpr char kStatusQueryWord[] = "status";
/** The status text of a query whose module number is refused. */
inline constexpr char kInvalidModuleStatus[] = "invalid module";

/** The report length that says nothing was reported. */
inline constexpr int32_t kNothingReported = -1;
/** The report buffer: a text and its terminator. */
inline constexpr size_t kReportBufferBytes = 2048;
/** The longest text a report carries; a host's texts must stay within it. */
inline constexpr size_t kMaxReportLength = kReportBufferBytes - 1;

// set_vnd_data: the network statistics command begins with its word, the
// campaign and module commands are these words exactly.
inline constexpr char kNetStatsCommand[] = "ZYLNETSTATS";
inline constexpr char kStartCampaignCommand[] = "startCamp";
inline constexpr char kStopCampaignCommand[] = "stopCamp";
inline constexpr char kStartModuleCommand[] = "startModuleCamp";
inline constexpr char kStopModuleCommand[] = "stopModuleCamp";

/** Answers of set_vnd_data and of the campaign members. */
inline constexpr int32_t kCommandDone = 0;
inline constexpr int32_t kCommandRefused = -1;

/** Separates the fields of a campaign or status parameter ("SERIAL;a,b", "status;3"). */
inline constexpr char kFieldSeparator[] = ";";
/** Separates the collectors of a campaign parameter. */
inline constexpr char kCollectorSeparator[] = ",";

/** The largest module number: module numbers are signed 32-bit values. */
inline constexpr uint32_t kMaxModuleNumber = std::numeric_limits<int32_t>::max();

/** Operation codes handed to the host's campaign and module entry points. */
inline constexpr uint32_t kOperationStop = 0;
inline constexpr uint32_t kOperationStart = 1;

/**
 * A network statistics record: the payload length in this many bytes, most
 * significant first, then 1 to 2^31 - 1 payload bytes.
 */
inline constexpr size_t kNetStatsHeaderBytes = 4;

/** The vendor data root, below which every client path lies. */
inline constexpr char kVendorDataRoot[] = "/data/vendor/pomu";

/** How a client's path breaks the rules the service checks before it looks at the files. */
enum class PathFault {
    kNone,
    kEmpty,
    /** It does not start with '/'. */
    kRelative,
    /** It holds "..", anywhere. */
    kDotDot,
};

/**
 * The service's first check of a dropbox path, which clients may make before
 * they send it. Every byte counts, those after a zero byte too.
 */
constexpr PathFault pathFault(std::string_view path) {
    if (path.empty()) return PathFault::kEmpty;
    if (path[0] != '/') return PathFault::kRelative;
    if (path.find("..") != std::string_view::npos) return PathFault::kDotDot;
    return PathFault::kNone;
}
/** Where a valid network statistics payload is stored; its directory must exist. */
inline constexpr char kNetStatsSpoolDirectory[] = "/data/vendor/pomu/shared/1503";
inline constexpr char kNetStatsSpool[] = "/data/vendor/pomu/shared/1503/nwstats.tmp";
/** The device's firmware version file, source of the build identity. */
inline constexpr char kFirmwareVersionFile[] = "/vendor/firmware_mnt/verinfo/ver_info.txt";

}  // namespace vendor::tevo::hardware::zylvndhal::V1_0::protocol

#endif  // VENDOR_TEVO_HARDWARE_ZYLVNDHAL_V1_0_VENDORDATAPROTOCOL_H
