// The latency histogram: where values fall, and percentiles that are never
// below the true value nor more than an eighth above it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "stats/LatencyHistogram.h"

namespace {

using ::vendor::tevo::hardware::zylvndhal::stats::LatencyHistogram;
using ::vendor::tevo::hardware::zylvndhal::stats::LatencySummary;

// A value is in the right bucket when it is above the bound of the bucket before and not above its
// own. The values sit around powers of two, such as 1023 and 1024, where an off-by-one would show.
// Bucket 0 has no bucket before it.
TEST(LatencyHistogramTest, EveryValueLiesInItsBucket) {
    const uint64_t values[] = {0,  1,    7,    8,    9,         15,         16,
                               17, 1000, 1023, 1024, 123456789, 1ull << 41, (1ull << 42) - 1};
    for (uint64_t value : values) {
        const size_t bucket = LatencyHistogram::bucketOf(value);
        SCOPED_TRACE(value);
        EXPECT_LE(value, LatencyHistogram::upperBound(bucket));
        if (bucket > 0) {
            EXPECT_GT(value, LatencyHistogram::upperBound(bucket - 1));
        }
    }
    // Beyond the last octave everything shares the last bucket.
    EXPECT_EQ(LatencyHistogram::bucketOf(UINT64_MAX), LatencyHistogram::kBuckets - 1);
    EXPECT_EQ(LatencyHistogram::bucketOf(uint64_t{1} << 50), LatencyHistogram::kBuckets - 1);
}

TEST(LatencyHistogramTest, BucketsGrowByAnEighth) {
    // A bucket's lowest value is one more than the bound before it, so high / low is the most by
    // which reporting the bound can overstate a value. The last bucket is left out because it also
    // takes everything larger; 1e-9 absorbs rounding in the division.
    for (size_t bucket = LatencyHistogram::kSubBuckets + 1; bucket + 1 < LatencyHistogram::kBuckets;
         ++bucket) {
        const double low = static_cast<double>(LatencyHistogram::upperBound(bucket - 1)) + 1;
        const double high = static_cast<double>(LatencyHistogram::upperBound(bucket));
        ASSERT_LE(high / low, 1.125 + 1e-9) << bucket;
    }
}

// Takes the values by copy, since it sorts them. There must be at least one, or the rank would be
// 0 and rank - 1 would wrap.
uint64_t exactPercentile(std::vector<uint64_t> values, uint64_t perMille) {
    std::sort(values.begin(), values.end());
    // The rank is rounded up: for 3 values at 500 per mille, (1500 + 999) / 1000 gives 2, the
    // middle one.
    const size_t rank = (values.size() * perMille + 999) / 1000;
    return values[rank - 1];
}

TEST(LatencyHistogramTest, PercentilesAreWithinAnEighthAboveTheTruth) {
    // A fixed seed gives the engine the same sequence in each run, so a failure can be repeated.
    std::mt19937_64 random(7);
    std::lognormal_distribution<double> latency(10.0, 1.5);  // around 20 us, a long tail
    std::vector<uint64_t> values;
    LatencyHistogram histogram;
    for (int i = 0; i < 100000; ++i) {
        values.push_back(static_cast<uint64_t>(latency(random)));
        histogram.record(values.back());
    }
    const LatencySummary summary = histogram.summary();
    EXPECT_EQ(summary.count, values.size());
    // The maximum must be exact, which bucket bounds alone could not give.
    EXPECT_EQ(summary.maxNs, *std::max_element(values.begin(), values.end()));
    const struct {
        uint64_t perMille;
        uint64_t got;
    } cases[] = {{500, summary.p50Ns}, {900, summary.p90Ns}, {990, summary.p99Ns}};
    for (const auto& c : cases) {
        const uint64_t truth = exactPercentile(values, c.perMille);
        SCOPED_TRACE(c.perMille);
        // An estimate may be too high but not too low; the + 1 leaves room for rounding at small
        // values.
        EXPECT_GE(c.got, truth);
        EXPECT_LE(static_cast<double>(c.got), truth * 1.125 + 1);
    }
}

TEST(LatencyHistogramTest, EmptyAndSingleValue) {
    LatencyHistogram histogram;
    // With nothing recorded there is no rank to look up, and the summary must still answer with
    // zeros.
    EXPECT_EQ(histogram.summary().count, 0u);
    EXPECT_EQ(histogram.summary().p99Ns, 0u);
    histogram.record(5000);
    const LatencySummary one = histogram.summary();
    // One value: every percentile is that value, not its bucket's bound.
    EXPECT_EQ(one.p50Ns, 5000u);
    EXPECT_EQ(one.p99Ns, 5000u);
    EXPECT_EQ(one.maxNs, 5000u);
}

}  // namespace
