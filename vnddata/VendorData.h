// Vendor data: the commands of get_vnd_data and set_vnd_data told apart, the
// report they answer with, the build identity read from the firmware
// version file, the version text the host registered, and the network
// statistics spool (NetworkStatsSpool.h).
//
// Thread-safety: stateless; the spool's writers are serialised by the caller.
#ifndef ZYLVNDHAL_VNDDATA_VENDORDATA_H
#define ZYLVNDHAL_VNDDATA_VENDORDATA_H

#include <vendor/tevo/hardware/zylvndhal/1.0/VendorDataProtocol.h>

#include <cstdint>
#include <string>

#include "NetworkStatsSpool.h"
#include "ReportBuffer.h"

namespace vendor::tevo::hardware::zylvndhal::vnddata {

/** What a get_vnd_data command asks for. */
enum class Query {
    kBuildId,
    kVersion,
    /** Any other non-empty command: the status of a module. */
    kCampaignStatus,
    /** The empty command. */
    kNothing,
};
Query queryOf(const std::string& command);

/** What a set_vnd_data command does. */
enum class Command {
    kNetworkStats,
    kCampaign,
    kModule,
    /** Anything else, which is answered as done. */
    kOther,
};
Command commandOf(const std::string& command);

/** get_vnd_data's report: a text of at most kMaxReportLength characters, and its length. */
struct Report {
    // Only what a report writes is read: the text up to its terminator.
    Report() { text[0] = '\0'; }

    char text[kReportSize];
    int32_t length = V1_0::protocol::kNothingReported;

    /** Takes text, cut to what fits beside the terminator. */
    void put(const std::string& from);
};

/**
 * Copies src to dst, doubling every '|' and ':'.
 * @param dst room for twice src's length and the terminator
 * @return 0, or 1 when either is null
 */
int32_t escapeColonAndBar(char* dst, const char* src);

/**
 * The build identity "APPS|META" from the firmware version file, each value
 * escaped and "N/A" where missing, into the report buffer buf; buf and len
 * are left alone when the file or both values are missing.
 */
void readBuildId(char* buf, int* len);

/**
 * The version text the host registered, into the report buffer buf.
 * @param version the host's text, read once; null when none is registered
 */
void readVersion(const char* version, char* buf, int* len);

}  // namespace vendor::tevo::hardware::zylvndhal::vnddata

#endif  // ZYLVNDHAL_VNDDATA_VENDORDATA_H
