// The transport's figures, once: every other place that names them (the
// service's struct, the copy from the transport's snapshot, the JSON and the
// table) is made from this list, so a figure added here shows everywhere and
// a figure the transport's struct lacks or adds fails to compile.
//
// X(member, json name, kind, table text before the value, table text after
// it). The kind is Count for a count since the start (a counter to a
// scraper), Level for what holds now or a peak (a gauge). The table is the
// texts and values in this order; a text that starts with "\n  " begins a
// new line of it.
//
// Thread-safety: a macro only.
#ifndef ZYLVNDHAL_STATS_TRANSPORTFIGURELIST_H
#define ZYLVNDHAL_STATS_TRANSPORTFIGURELIST_H

#define ZYLVNDHAL_TRANSPORT_FIGURES(X)                                                \
    X(connectionsOpen, "connections_open", Level, "transport: ", " connections open") \
    X(connectionsPeak, "connections_peak", Level, " (peak ", ")")                     \
    X(refusedOverTotal, "refused_over_total", Count, ", refused ", " over the total") \
    X(refusedOverProcess, "refused_over_process", Count, ", ", " over a process")     \
    X(refusedOverUid, "refused_over_uid", Count, ", ", " over a uid")                 \
    X(refusedOverRate, "refused_over_rate", Count, ", ", " over a uid's rate")        \
    X(framesParkedNow, "frames_parked_now", Level, "\n  frames parked ", " now")      \
    X(framesParked, "frames_parked", Count, ", ", " in all")                          \
    X(repliesParkedNow, "replies_parked_now", Level, "; replies parked ", " now")     \
    X(budgetHeldBytes, "budget_held_bytes", Level, "; budget ", " bytes held")        \
    X(budgetPeakBytes, "budget_peak_bytes", Level, " (peak ", ")")                    \
    X(budgetLimitBytes, "budget_limit_bytes", Level, " of ", "")                      \
    X(memfdMappingsNow, "memfd_mappings_now", Level, "; memfds mapped ", " now")      \
    X(memfdMappedBytesNow, "memfd_mapped_bytes", Level, " (", " bytes")               \
    X(memfdMappedPeakBytes, "memfd_mapped_peak_bytes", Level, ", peak ", ")")         \
    X(frameFdsHeldNow, "frame_fds_held_now", Level, "; fds held by frames ", " now")  \
    X(frameFdsLimit, "frame_fds_limit", Level, " of ", "")                            \
    X(peersCutLate, "peers_cut_late", Count, "; ", " peers cut late")

#endif  // ZYLVNDHAL_STATS_TRANSPORTFIGURELIST_H
