/*
 * Holds one process-wide function pointer and calls it anew for each read; no figures are cached.
 */
#include "TransportFigures.h"

#include <atomic>

namespace vendor::tevo::hardware::zylvndhal::stats {

namespace {

std::atomic<TransportFiguresSource> gSource{nullptr};

}  // namespace

void setTransportFiguresSource(TransportFiguresSource source) {
    gSource.store(source, std::memory_order_release);
}

TransportFigures transportFigures() {
    // Loaded once, so the pointer checked for null is the one called.
    const TransportFiguresSource source = gSource.load(std::memory_order_acquire);
    return source != nullptr ? source() : TransportFigures{};
}

}  // namespace vendor::tevo::hardware::zylvndhal::stats
