// The counts that each stress client process keeps in memory shared with the
// driver: calls by kind, wrong answers with the first few reasons, and
// queue reads that another process's configure displaced.
//
// Thread-safety: a slot is written by its client process only and read by
// the driver after that process ended; configureEvents is atomic.
#ifndef ZYL_STRESS_STRESSTALLY_H
#define ZYL_STRESS_STRESSTALLY_H

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace zylstress {

enum CallKind : size_t {
    kMkdir,
    kRmtree,
    kWrite,
    kConfigure,
    kPush,
    kSetprop,
    kBuildId,
    kVersion,
    kStatus,
    kNetstats,
    kCampaign,
    kModule,
    kKindCount,
};

/** How the summary names each kind. */
inline constexpr const char* kKindNames[kKindCount] = {
        "update_vendor_dropbox (mkdir)",
        "update_vendor_dropbox (rmtree)",
        "write_data_to_vendor_dropbox",
        "configure",
        "request_read",
        "update_property",
        "get_vnd_data(BUILDID)",
        "get_vnd_data(ZYLTR_VERSION)",
        "get_vnd_data(status;N)",
        "set_vnd_data(ZYLNETSTATS)",
        "set_vnd_data(startCamp/stopCamp)",
        "set_vnd_data(start/stopModuleCamp)",
};

inline constexpr size_t kKeptReasons = 4;
inline constexpr size_t kReasonLength = 240;

struct ClientTally {
    uint64_t calls[kKindCount];
    uint64_t wrong;
    uint64_t wrongByKind[kKindCount];
    /** request_read answered false while another process had configured its queue. */
    uint64_t displacedReads;
    uint32_t reasonCount;
    char reasons[kKeptReasons][kReasonLength];
    /** Set when the client ran to its end. */
    bool finished;
};

struct SharedState {
    /** Counts up before and after each configure of any process. */
    std::atomic<uint64_t> configureEvents;
    /** configure calls under way, in any process. */
    std::atomic<uint64_t> configuresInFlight;
    static_assert(std::atomic<uint64_t>::is_always_lock_free, "shared between processes");
};

}  // namespace zylstress

#endif  // ZYL_STRESS_STRESSTALLY_H
