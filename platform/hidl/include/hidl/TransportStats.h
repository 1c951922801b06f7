// What the socket transport of a serving process has done since it started,
// as one read-only snapshot for a service's figures. Counts only grow;
// "now" figures are what holds at the moment of the snapshot.
//
// Thread-safe: a snapshot may be taken on any thread at any time; its
// fields are read one by one, so two of them may be a moment apart.
//
// The figures are this one list: the struct is made from it, and so is the
// transport's reading of them, where each must say where it comes from. A
// service shows them through a list of its own, checked against this struct
// where the service copies it: a figure added here goes there too.
#ifndef HIDL_TRANSPORTSTATS_H
#define HIDL_TRANSPORTSTATS_H

#include <array>
#include <cstddef>
#include <cstdint>

namespace android::hardware::details {

/** Method codes below this have their transport errors counted one by one. */
inline constexpr uint32_t kCountedMethodCodes = 32;

// X(member), each figure once, in the order a service shows them.
#define HIDL_TRANSPORT_STATS(X)                                                     \
    X(connectionsOpen)                                                              \
    X(connectionsPeak)                                                              \
    /* Connections refused at once, by the limit they met. */                       \
    X(refusedOverTotal)                                                             \
    X(refusedOverProcess)                                                           \
    X(refusedOverUid)                                                               \
    /* Connections refused at once: their uid connects faster than its share. */    \
    X(refusedOverRate)                                                              \
    /* Frames waiting for budget now, and how often one had to wait. */             \
    X(framesParkedNow)                                                              \
    X(framesParked)                                                                 \
    /* Replies held back for a slow reader now. */                                  \
    X(repliesParkedNow)                                                             \
    /* Bytes held by frames in arrival: now, at most since the start, the limit. */ \
    X(budgetHeldBytes)                                                              \
    X(budgetPeakBytes)                                                              \
    X(budgetLimitBytes)                                                             \
    /* Memfds of long byte vectors mapped now, what they cost (their pages and      \
       page tables, charged to the budget too) and that cost at most. */            \
    X(memfdMappingsNow)                                                             \
    X(memfdMappedBytesNow)                                                          \
    X(memfdMappedPeakBytes)                                                         \
    /* Fds that frames in arrival hold now, and what they may hold in all. */       \
    X(frameFdsHeldNow)                                                              \
    X(frameFdsLimit)                                                                \
    /* Peers cut because a frame was not whole by its deadline. */                  \
    X(peersCutLate)

struct TransportStats {
#define HIDL_TRANSPORT_STAT_MEMBER(member) uint64_t member = 0;
    HIDL_TRANSPORT_STATS(HIDL_TRANSPORT_STAT_MEMBER)
#undef HIDL_TRANSPORT_STAT_MEMBER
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
