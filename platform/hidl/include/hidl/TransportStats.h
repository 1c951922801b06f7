// What the socket transport of a serving process has done since it started,
// as one read-only snapshot for a service's figures. Counts only grow;
// "now" figures are what holds at the moment of the snapshot.
//
// Thread-safe: a snapshot may be taken on any thread at any time; its
// fields are read one by one, so two of them may be a moment apart.
//
// A service shows these through a list of its own, checked against this
// struct where the service copies it: a figure added here goes there too.
#ifndef HIDL_TRANSPORTSTATS_H
#define HIDL_TRANSPORTSTATS_H

#include <array>
#include <cstddef>
#include <cstdint>

namespace android::hardware::details {

/** Method codes below this have their transport errors counted one by one. */
inline constexpr uint32_t kCountedMethodCodes = 32;

struct TransportStats {
    uint64_t connectionsOpen = 0;
    uint64_t connectionsPeak = 0;
    /** Connections refused at once, by the limit they met. */
    uint64_t refusedOverTotal = 0;
    uint64_t refusedOverProcess = 0;
    uint64_t refusedOverUid = 0;
    /** Connections refused at once because their uid connects faster than its share. */
    uint64_t refusedOverRate = 0;
    /** Frames waiting for budget now, and how often one had to wait. */
    uint64_t framesParkedNow = 0;
    uint64_t framesParked = 0;
    /** Replies held back for a slow reader now (0 while the transport holds none). */
    uint64_t repliesParkedNow = 0;
    /** Bytes held by frames in arrival: now, at most since the start, and the limit. */
    uint64_t budgetHeldBytes = 0;
    uint64_t budgetPeakBytes = 0;
    uint64_t budgetLimitBytes = 0;
    /**
     * Memfds of long byte vectors mapped now, what they cost (their pages
     * and page tables, charged to the budget too) and that cost at most.
     */
    uint64_t memfdMappingsNow = 0;
    uint64_t memfdMappedBytesNow = 0;
    uint64_t memfdMappedPeakBytes = 0;
    /** Fds that frames in arrival hold now, and what they may hold in all. */
    uint64_t frameFdsHeldNow = 0;
    uint64_t frameFdsLimit = 0;
    /** Peers cut because a frame was not whole by its deadline. */
    uint64_t peersCutLate = 0;
    /**
     * Calls by method code that failed in the transport: arguments that could
     * not be read, or results that could not be sent.
     */
    std::array<uint64_t, kCountedMethodCodes> callErrors{};
};

/** The serving transport's figures; all 0 in a process that serves nothing. */
TransportStats transportStats();

}  // namespace android::hardware::details

#endif  // HIDL_TRANSPORTSTATS_H
