// The comparisons of the HAL's paths with their baselines, collected while
// the benchmarks run and printed as one table after them, and the console
// reporter that prints Google Benchmark's own table.
//
// Thread-safety: used by the benchmark runner's thread only.
#ifndef ZYLVNDHAL_BENCH_RATIOS_H
#define ZYLVNDHAL_BENCH_RATIOS_H

#include <benchmark/benchmark.h>

#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "Interleaved.h"
#include "LoadAverage.h"

namespace zylvndhal::bench {

/** A figure that could not be taken. */
inline constexpr double kUnknown = std::numeric_limits<double>::quiet_NaN();

/** What a ratio compares, which says how its figures are printed. */
enum class Measure {
    /** Time per operation; ratio = HAL time / baseline time. */
    kTime,
    /** Bytes per second; ratio = HAL throughput / baseline throughput. */
    kThroughput,
    /** Calls per second from many threads over one; ratio = HAL gain / baseline gain. */
    kGain,
    /** A figure of the HAL alone (no baseline, no ratio). */
    kFigure,
};

/** One line of the table. */
struct Comparison {
    std::string label;
    Measure measure = Measure::kTime;
    /** kTime: seconds per operation; kThroughput: bytes per second; kGain: the gain. */
    double hal = 0;
    double baseline = 0;
    /** The median of the per-round ratios. */
    double ratio = 0;
    /**
     * kTime and kThroughput: CPU seconds per operation of each side (this
     * process's and its servers'), medians over the rounds, and the median of
     * the per-round HAL / baseline ratios; NaN when not known.
     */
    double halCpu = kUnknown;
    double baselineCpu = kUnknown;
    double cpuRatio = kUnknown;
    /** kThroughput: the bytes of one operation. */
    double bytes = 0;
    /** The 1-minute load average when it started; negative when unknown. */
    double load = -1;
    size_t rounds = 0;
    /** What the ratio should reach, as text ("<= 1.20"); empty when none is set. */
    std::string target;
    bool met = true;
    /** kGain: the rates behind the gains; kFigure: the figure itself. */
    std::string detail;
    /** Set when it could not be measured. */
    std::string failure;
};

/** Adds a line; the table prints in the order lines came. */
void record(Comparison comparison);

/**
 * Turns the rounds of a HAL side (times[0]) and a baseline side (times[1])
 * into a line of kTime or kThroughput: medians of each side and of the
 * per-round ratios, of time and of CPU time. The load is left to the caller.
 * @param bytes bytes per operation, for kThroughput
 */
Comparison compareRounds(std::string label, Measure measure, const RoundTimes& times,
                         double bytes = 0);

/** What a ratio must reach. */
struct Target {
    /** As printed, e.g. "<= 1.20"; empty for none. */
    std::string text;
    double bound = 0;
    /** True: the ratio must stay at or below bound; false: at or above. */
    bool atMost = true;
};

/**
 * Runs the rounds of hal and baseline (one state iteration) and records the
 * line; on a failure the line says why and the benchmark is skipped.
 */
void compareSides(benchmark::State& state, const std::string& label, Measure measure,
                  const Side& hal, const Side& baseline, const RoundSettings& settings,
                  const Target& target, double bytes = 0);

/**
 * As above, with further sides (after the HAL and the baseline) timed in the
 * same rounds, for figures beside the ratio.
 * @param times receives every side's per-round times
 * @return false when a side failed (the line says why, the benchmark is skipped)
 */
bool compareSides(benchmark::State& state, const std::string& label, Measure measure,
                  const std::vector<Side>& sides, const RoundSettings& settings,
                  const Target& target, double bytes, RoundTimes* times);

/**
 * Prints every recorded line.
 * @param start the load average when the run started (the end's is read now)
 */
void printComparisons(const LoadAverage& start, std::ostream& out);

/**
 * Google Benchmark's console table. Its context header leaves out the
 * library's "built as DEBUG" warning and says what it means instead.
 */
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    /** @param color colour the table (for a terminal) */
    explicit RatioReporter(bool color);

    bool ReportContext(const Context& context) override;
};

/** A readable time: "12.3 µs", "4.56 ms", "1.23 s". */
std::string formatSeconds(double seconds);
/** A readable CPU time: as formatSeconds, "-" when unknown. */
std::string formatCpuSeconds(double seconds);
/**
 * text padded with spaces to width characters as a terminal shows them ("µ"
 * is two bytes), with at least two, so that a column that overflows stays
 * apart from the next.
 */
std::string padded(const std::string& text, int width);
/** A readable throughput: "812 MiB/s", "1.23 GiB/s". */
std::string formatBytesPerSecond(double bytesPerSecond);

}  // namespace zylvndhal::bench

#endif  // ZYLVNDHAL_BENCH_RATIOS_H
