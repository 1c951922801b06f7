#include "Ratios.h"

#include <cstdio>

namespace zylvndhal::bench {
namespace {

struct Pair {
    std::string label;
    std::string hal;
    std::string baseline;
};

const Pair kTimePairs[] = {
        {"push 64 KiB through the queue / write(2)", "BM_QueuePush/65536/real_time",
         "BM_WriteSyscall/65536/real_time"},
        {"push 1 MiB through the queue / write(2)", "BM_QueuePush/1048576/real_time",
         "BM_WriteSyscall/1048576/real_time"},
        {"push 16 MiB through the queue / write(2)", "BM_QueuePush/16777216/real_time",
         "BM_WriteSyscall/16777216/real_time"},
        {"byte vector 64 KiB / write(2)", "BM_VectorWrite/65536/real_time",
         "BM_WriteSyscall/65536/real_time"},
        {"byte vector 1 MiB / write(2)", "BM_VectorWrite/1048576/real_time",
         "BM_WriteSyscall/1048576/real_time"},
        {"byte vector 16 MiB / write(2)", "BM_VectorWrite/16777216/real_time",
         "BM_WriteSyscall/16777216/real_time"},
        {"update_property round trip / socket pair", "BM_UpdatePropertyRoundTrip/real_time",
         "BM_SocketPairRoundTrip/real_time"},
        {"get_vnd_data(ZYLTR_VERSION) / socket pair", "BM_GetVersionRoundTrip/real_time",
         "BM_SocketPairRoundTrip/real_time"},
};

}  // namespace

RatioReporter::RatioReporter(bool color) : ConsoleReporter(color ? OO_ColorTabular : OO_Tabular) {}

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
    for (const Run& run : runs) {
        if (run.error_occurred || run.run_type != Run::RT_Iteration || run.iterations == 0) {
            continue;
        }
        Figures figures;
        figures.secondsPerIteration =
                run.real_accumulated_time / static_cast<double>(run.iterations);
        for (const auto& [name, counter] : run.counters) figures.counters[name] = counter.value;
        auto items = run.counters.find("items_per_second");
        if (items != run.counters.end()) figures.itemsPerSecond = items->second.value;
        mFigures[run.benchmark_name()] = figures;
    }
    ConsoleReporter::ReportRuns(runs);
}

const Figures* RatioReporter::find(const std::string& name) const {
    auto found = mFigures.find(name);
    return found == mFigures.end() ? nullptr : &found->second;
}

void RatioReporter::printRatios(std::ostream& out) const {
    char line[160];
    out << "\nRatios (time of the HAL path / time of the baseline; 1.00 = as fast):\n";
    for (const Pair& pair : kTimePairs) {
        const Figures* hal = find(pair.hal);
        const Figures* baseline = find(pair.baseline);
        if (hal == nullptr || baseline == nullptr || baseline->secondsPerIteration <= 0) {
            std::snprintf(line, sizeof(line), "  %-46s  not measured\n", pair.label.c_str());
        } else {
            std::snprintf(line, sizeof(line), "  %-46s %7.2f\n", pair.label.c_str(),
                          hal->secondsPerIteration / baseline->secondsPerIteration);
        }
        out << line;
    }

    const Figures* one = find("BM_StatusQuery/min_time:1.000/real_time/threads:1");
    const Figures* eight = find("BM_StatusQuery/min_time:1.000/real_time/threads:8");
    if (one != nullptr && eight != nullptr && one->itemsPerSecond > 0) {
        std::snprintf(line, sizeof(line), "  %-46s %7.2f  (%.0f/s from 1 thread, %.0f/s from 8)\n",
                      "status queries, 8 threads / 1 thread",
                      eight->itemsPerSecond / one->itemsPerSecond, one->itemsPerSecond,
                      eight->itemsPerSecond);
    } else {
        std::snprintf(line, sizeof(line), "  %-46s  not measured\n",
                      "status queries, 8 threads / 1 thread");
    }
    out << line;

    const Figures* tree = find("BM_TreeRemovalVsRmRf/iterations:7/manual_time");
    if (tree != nullptr) {
        std::snprintf(line, sizeof(line),
                      "  %-46s %7.2f  (median of rounds; %.0f ms, rm -rf %.0f ms)\n",
                      "tree removal by the service / rm -rf", tree->counters.at("ratio_median"),
                      tree->counters.at("service_ms"), tree->counters.at("rm_ms"));
    } else {
        std::snprintf(line, sizeof(line), "  %-46s  not measured\n",
                      "tree removal by the service / rm -rf");
    }
    out << line;

    const Figures* peak = find("BM_ServicePeakMemoryPush64MiB/iterations:3/real_time");
    if (peak != nullptr) {
        std::snprintf(line, sizeof(line),
                      "  %-46s %7.1f MiB  (peak %.1f MiB, %.1f MiB before, 64 MiB ring)\n",
                      "service memory beyond the ring, 64 MiB push",
                      peak->counters.at("peak_beyond_ring_MiB"), peak->counters.at("peak_rss_MiB"),
                      peak->counters.at("rss_before_MiB"));
    } else {
        std::snprintf(line, sizeof(line), "  %-46s  not measured\n",
                      "service memory beyond the ring, 64 MiB push");
    }
    out << line;
}

}  // namespace zylvndhal::bench
