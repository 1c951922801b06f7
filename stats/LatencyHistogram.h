// Latencies in a fixed log-scale histogram: eight buckets for each power of
// two of nanoseconds, so a percentile read from it is at most an eighth
// above the true value; the largest value is kept exactly.
//
// Thread-safety: record() and the readers are lock-free and may run on any
// number of threads; a reader sees each bucket as some moment left it.
#ifndef ZYLVNDHAL_STATS_LATENCYHISTOGRAM_H
#define ZYLVNDHAL_STATS_LATENCYHISTOGRAM_H

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace vendor::tevo::hardware::zylvndhal::stats {

/** Percentiles and the largest value of a histogram, in nanoseconds. */
struct LatencySummary {
    uint64_t count = 0;
    uint64_t p50Ns = 0;
    uint64_t p90Ns = 0;
    uint64_t p99Ns = 0;
    uint64_t maxNs = 0;
};

class LatencyHistogram {
  public:
    static constexpr size_t kSubBuckets = 8;
    /** Values from about 2^42 ns (over an hour) on share the last bucket. */
    static constexpr size_t kOctaves = 40;
    static constexpr size_t kBuckets = kSubBuckets + kOctaves * kSubBuckets;

    using Counts = std::array<uint64_t, kBuckets>;

    void record(uint64_t ns);
    LatencySummary summary() const;
    /** Adds this histogram's buckets to counts and raises *maxNs to its largest value. */
    void addTo(Counts* counts, uint64_t* maxNs) const;
    /** Moves every value into into, leaving this histogram empty. */
    void moveTo(LatencyHistogram* into);
    /** The summary of buckets gathered by addTo. */
    static LatencySummary summarize(const Counts& counts, uint64_t maxNs);

    /** The bucket of ns, and the largest value a bucket holds. */
    static size_t bucketOf(uint64_t ns);
    static uint64_t upperBound(size_t bucket);

  private:
    std::array<std::atomic<uint64_t>, kBuckets> mBuckets{};
    std::atomic<uint64_t> mMax{0};
};

}  // namespace vendor::tevo::hardware::zylvndhal::stats

#endif  // ZYLVNDHAL_STATS_LATENCYHISTOGRAM_H
