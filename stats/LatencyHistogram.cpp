#include "LatencyHistogram.h"

#include <algorithm>

namespace vendor::tevo::hardware::zylvndhal::stats {

namespace {

constexpr int kSubBucketBits = 3;
static_assert(LatencyHistogram::kSubBuckets == size_t{1} << kSubBucketBits);

// The value must not be 0, for which the builtin is undefined; bucketOf() handles small values
// before calling this.
int highestBit(uint64_t value) {
    return 63 - __builtin_clzll(value);
}

}  // namespace

// Below kSubBuckets every value has a bucket of its own; above, a value's
// highest bit picks the octave and the next three bits the bucket in it.
size_t LatencyHistogram::bucketOf(uint64_t ns) {
    if (ns < kSubBuckets) return static_cast<size_t>(ns);
    const int high = highestBit(ns);
    const size_t octave = static_cast<size_t>(high - kSubBucketBits);
    // For 100 ns the highest bit is 6, the octave 3 and sub (100 >> 3) & 7 = 4, which gives index
    // 8 + 24 + 4 = 36 before the cap.
    const size_t sub = static_cast<size_t>(ns >> (high - kSubBucketBits)) & (kSubBuckets - 1);
    return std::min(kSubBuckets + octave * kSubBuckets + sub, kBuckets - 1);
}

uint64_t LatencyHistogram::upperBound(size_t bucket) {
    if (bucket < kSubBuckets) return bucket;
    // The last bucket also takes everything too large for the others, so it has no bound of its
    // own.
    if (bucket >= kBuckets - 1) return UINT64_MAX;
    const size_t octave = (bucket - kSubBuckets) / kSubBuckets;
    const uint64_t sub = (bucket - kSubBuckets) % kSubBuckets;
    const int shift = static_cast<int>(octave);
    // The inverse of bucketOf(): bucket 36 has octave 3 and sub 4, so its largest value is (13 <<
    // 3) - 1 = 103.
    return (((kSubBuckets + sub + 1) << shift)) - 1;
}

namespace {

void raise(std::atomic<uint64_t>* max, uint64_t ns) {
    uint64_t seen = max->load(std::memory_order_relaxed);
    while (ns > seen && !max->compare_exchange_weak(seen, ns, std::memory_order_relaxed)) {
    }
}

}  // namespace

void LatencyHistogram::record(uint64_t ns) {
    mBuckets[bucketOf(ns)].fetch_add(1, std::memory_order_relaxed);
    raise(&mMax, ns);
}

void LatencyHistogram::moveTo(LatencyHistogram* into) {
    for (size_t i = 0; i < kBuckets; ++i) {
        const uint64_t count = mBuckets[i].exchange(0, std::memory_order_relaxed);
        if (count != 0) into->mBuckets[i].fetch_add(count, std::memory_order_relaxed);
    }
    raise(&into->mMax, mMax.exchange(0, std::memory_order_relaxed));
}

// Adds to what the arguments hold, so the caller must zero them before the first histogram.
void LatencyHistogram::addTo(Counts* counts, uint64_t* maxNs) const {
    for (size_t i = 0; i < kBuckets; ++i)
        (*counts)[i] += mBuckets[i].load(std::memory_order_relaxed);
    *maxNs = std::max(*maxNs, mMax.load(std::memory_order_relaxed));
}

LatencySummary LatencyHistogram::summary() const {
    Counts counts{};
    uint64_t maxNs = 0;
    addTo(&counts, &maxNs);
    return summarize(counts, maxNs);
}

LatencySummary LatencyHistogram::summarize(const Counts& counts, uint64_t maxNs) {
    LatencySummary summary;
    for (uint64_t count : counts) summary.count += count;
    summary.maxNs = maxNs;
    if (summary.count == 0) return summary;
    // The smallest bucket bound that holds the rank, never above the largest value seen.
    auto percentile = [&](uint64_t perMille) {
        // Rounds the rank up: with 3 calls the median is rank (1500 + 999) / 1000 = 2.
        const uint64_t rank = (summary.count * perMille + 999) / 1000;
        uint64_t seen = 0;
        for (size_t i = 0; i < kBuckets; ++i) {
            seen += counts[i];
            // For a single call of 100 ns the bucket's bound is 103, and the cap brings the result
            // back to 100.
            if (seen >= rank) return std::min(upperBound(i), summary.maxNs);
        }
        return summary.maxNs;
    };
    summary.p50Ns = percentile(500);
    summary.p90Ns = percentile(900);
    summary.p99Ns = percentile(990);
    return summary;
}

}  // namespace vendor::tevo::hardware::zylvndhal::stats
