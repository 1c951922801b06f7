#include "StatsHistogram.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <map>

namespace zylvndhal::cli {
namespace {

constexpr size_t kBarWidth = 40;

// The range [2^k, 2^(k+1)) ns a bucket's largest value falls in, as k; the
// service's buckets never straddle one.
int octaveOf(uint64_t boundNs) {
    return boundNs == 0 ? 0 : 63 - __builtin_clzll(boundNs);
}

std::string durationText(uint64_t ns) {
    char text[32];
    if (ns < 1000) {
        std::snprintf(text, sizeof(text), "%" PRIu64 " ns", ns);
    } else if (ns < 1000000) {
        std::snprintf(text, sizeof(text), "%.1f us", static_cast<double>(ns) / 1e3);
    } else if (ns < 1000000000) {
        std::snprintf(text, sizeof(text), "%.1f ms", static_cast<double>(ns) / 1e6);
    } else {
        std::snprintf(text, sizeof(text), "%.1f s", static_cast<double>(ns) / 1e9);
    }
    return text;
}

}  // namespace

std::string histogramText(const std::string& name, const Json& method) {
    // Calls by octave; -1 stands for the last bucket, which has no bound.
    std::map<int, uint64_t> octaves;
    uint64_t calls = 0;
    for (const Json& bucket : method.value("latency_buckets", Json::array())) {
        const Json& bound = bucket["le_ns"];
        const uint64_t n = bucket.value("count", uint64_t{0});
        octaves[bound.is_number_unsigned() ? octaveOf(bound.get<uint64_t>()) : 64] += n;
        calls += n;
    }
    std::string text = name + ": " + std::to_string(calls) + " calls";
    if (calls == 0) return text + ", no latencies yet\n";
    const Json& latency = method["latency_us"];
    char summary[128];
    std::snprintf(summary, sizeof(summary), " (p50 %.1f us, p99 %.1f us, max %.1f us)\n",
                  latency.value("p50", 0.0), latency.value("p99", 0.0), latency.value("max", 0.0));
    text += summary;
    uint64_t largest = 0;
    for (const auto& [octave, n] : octaves) largest = std::max(largest, n);
    const int first = octaves.begin()->first;
    const int last = octaves.rbegin()->first;
    for (int octave = first; octave <= last; ++octave) {
        const auto it = octaves.find(octave);
        const uint64_t n = it != octaves.end() ? it->second : 0;
        const std::string from = durationText(uint64_t{1} << std::min(octave, 63));
        const std::string to = octave >= 63 ? "longer" : durationText(uint64_t{1} << (octave + 1));
        const size_t bar = static_cast<size_t>((n * kBarWidth + largest - 1) / largest);
        char line[160];
        std::snprintf(line, sizeof(line), "%10s - %-10s |%-*s| %" PRIu64 " (%.1f %%)\n",
                      from.c_str(), to.c_str(), static_cast<int>(kBarWidth),
                      std::string(bar, '#').c_str(), n,
                      100.0 * static_cast<double>(n) / static_cast<double>(calls));
        text += line;
    }
    return text;
}

}  // namespace zylvndhal::cli
