// The transport's figures as the service shows them, and where they come
// from: the service process names a source before it publishes the service
// (the socket transport's snapshot); without one they all read 0, as on a
// transport that reports nothing.
//
// Thread-safety: set the source before the service is published; read from
// any thread.
#ifndef ZYLVNDHAL_STATS_TRANSPORTFIGURES_H
#define ZYLVNDHAL_STATS_TRANSPORTFIGURES_H

#include <array>
#include <cstddef>
#include <cstdint>

#include "Method.h"
#include "TransportFigureList.h"

namespace vendor::tevo::hardware::zylvndhal::stats {

struct TransportFigures {
#define ZYLVNDHAL_TRANSPORT_FIGURE_MEMBER(member, json, kind, before, after) uint64_t member = 0;
    ZYLVNDHAL_TRANSPORT_FIGURES(ZYLVNDHAL_TRANSPORT_FIGURE_MEMBER)
#undef ZYLVNDHAL_TRANSPORT_FIGURE_MEMBER
    /** Calls of each method that failed in the transport, not in the method. */
    std::array<uint64_t, kMethodCount> callErrors{};
};

/** How many figures the list names (callErrors aside). */
inline constexpr size_t kTransportFigureCount = 0
#define ZYLVNDHAL_TRANSPORT_FIGURE_ONE(member, json, kind, before, after) +1
        ZYLVNDHAL_TRANSPORT_FIGURES(ZYLVNDHAL_TRANSPORT_FIGURE_ONE);
#undef ZYLVNDHAL_TRANSPORT_FIGURE_ONE

enum class FigureKind { kCount, kLevel };

/** A figure of the list: its name in the JSON, its kind, the table's texts and where it is kept. */
struct TransportFigure {
    const char* jsonName;
    FigureKind kind;
    const char* tableBefore;
    const char* tableAfter;
    uint64_t TransportFigures::*member;
};

inline constexpr TransportFigure kTransportFigures[] = {
#define ZYLVNDHAL_TRANSPORT_FIGURE_ENTRY(member, json, kind, before, after) \
    {json, FigureKind::k##kind, before, after, &TransportFigures::member},
        ZYLVNDHAL_TRANSPORT_FIGURES(ZYLVNDHAL_TRANSPORT_FIGURE_ENTRY)
#undef ZYLVNDHAL_TRANSPORT_FIGURE_ENTRY
};

using TransportFiguresSource = TransportFigures (*)();

void setTransportFiguresSource(TransportFiguresSource source);
/** The source's figures; all 0 without one. */
TransportFigures transportFigures();

}  // namespace vendor::tevo::hardware::zylvndhal::stats

#endif  // ZYLVNDHAL_STATS_TRANSPORTFIGURES_H
