/*
 * Measures HAL sides against their baselines and keeps each result as a row until the final
 * report. compareSides() runs the rounds, compareRounds() reduces them to medians, and record()
 * appends the row to a function-local table that printComparisons() walks at the end. A comparison
 * whose rounds fail is kept as a row too, with its reason. The table has no lock, so recording and
 * printing must not overlap.
 */
#include "Ratios.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zylvndhal::bench {
namespace {

std::vector<Comparison>& table() {
    static std::vector<Comparison> lines;
    return lines;
}

// The pattern must take a double and then a string, even an empty one; text beyond 47 bytes is
// cut.
std::string format(const char* pattern, double value, const char* unit) {
    char text[48];
    std::snprintf(text, sizeof(text), pattern, value, unit);
    return text;
}

std::string figure(const Comparison& line, double value) {
    switch (line.measure) {
        case Measure::kTime:
            return formatSeconds(value);
        // Dividing the bytes by the throughput gives back the seconds per operation: 1 MiB at 512
        // MiB/s prints as "512 MiB/s, 1.95 ms".
        case Measure::kThroughput:
            // The time of one operation beside it, as the CPU time is.
            return formatBytesPerSecond(value) + ", " + formatSeconds(line.bytes / value);
        case Measure::kGain:
            return format("%.2f%s", value, "x");
        case Measure::kFigure:
            return "";
    }
    return "";
}

const char* ratioMeaning(Measure measure) {
    switch (measure) {
        case Measure::kTime:
            return "time";
        case Measure::kThroughput:
            return "throughput";
        case Measure::kGain:
            return "gain over 1 thread";
        case Measure::kFigure:
            return "";
    }
    return "";
}

std::string ratioText(double ratio) {
    return std::isnan(ratio) ? "-" : format("%.3f%s", ratio, "");
}

std::string loadCell(double load) {
    return load < 0 ? "-" : format("%.2f%s", load, "");
}

constexpr int kLabelWidth = 62;
constexpr int kFigureWidth = 22;
constexpr int kCpuWidth = 10;
constexpr int kRatioWidth = 8;
constexpr int kTargetWidth = 15;

void printHead(std::ostream& out) {
    out << "  " << padded("comparison", kLabelWidth) << padded("HAL", kFigureWidth)
        << padded("CPU", kCpuWidth) << padded("baseline", kFigureWidth) << padded("CPU", kCpuWidth)
        << padded("ratio", kRatioWidth) << padded("CPU", kRatioWidth)
        << padded("target", kTargetWidth) << padded("load", 6) << "ratio of\n";
}

void printLine(const Comparison& line, std::ostream& out) {
    out << "  " << padded(line.label, kLabelWidth);
    // Tested before the measure, because a failed line keeps the default kTime and zero figures
    // and would otherwise print as a real result.
    if (!line.failure.empty()) {
        out << "not measured: " << line.failure << "\n";
        return;
    }
    if (line.measure == Measure::kFigure) {
        out << line.detail << "\n";
        return;
    }
    const bool cpu = line.measure != Measure::kGain;
    std::string target = line.target.empty() ? "-" : line.target;
    if (!line.target.empty()) target += line.met ? " ok" : " MISSED";
    std::string row = padded(figure(line, line.hal), kFigureWidth) +
                      padded(cpu ? formatCpuSeconds(line.halCpu) : "-", kCpuWidth) +
                      padded(figure(line, line.baseline), kFigureWidth) +
                      padded(cpu ? formatCpuSeconds(line.baselineCpu) : "-", kCpuWidth) +
                      padded(ratioText(line.ratio), kRatioWidth) +
                      padded(cpu ? ratioText(line.cpuRatio) : "-", kRatioWidth) +
                      padded(target, kTargetWidth) + padded(loadCell(line.load), 6) +
                      ratioMeaning(line.measure) + " (" + std::to_string(line.rounds) + " rounds)";
    if (!line.detail.empty()) row += "; " + line.detail;
    out << row << "\n";
}

}  // namespace

void record(Comparison comparison) {
    table().push_back(std::move(comparison));
}

Comparison compareRounds(std::string label, Measure measure, const RoundTimes& times,
                         double bytes) {
    Comparison line;
    line.label = std::move(label);
    line.measure = measure;
    line.bytes = bytes;
    const SideRounds& hal = times[0];
    const SideRounds& baseline = times[1];
    // Throughput is the inverse of time and the bytes cancel out, so the operands swap: 2 ms for
    // the HAL against 3 ms for the baseline is a throughput ratio of 1.5.
    line.ratio = measure == Measure::kThroughput ? medianOfRatios(baseline.seconds, hal.seconds)
                                                 : medianOfRatios(hal.seconds, baseline.seconds);
    line.rounds = hal.seconds.size();
    const double halSeconds = median(hal.seconds);
    const double baselineSeconds = median(baseline.seconds);
    if (measure == Measure::kThroughput) {
        line.hal = bytes / halSeconds;
        line.baseline = bytes / baselineSeconds;
    } else {
        line.hal = halSeconds;
        line.baseline = baselineSeconds;
    }
    line.halCpu = median(hal.cpuSeconds);
    line.baselineCpu = median(baseline.cpuSeconds);
    // Stays HAL over baseline for throughput as well, so below 1 means less CPU for the HAL
    // whatever the measure.
    line.cpuRatio = medianOfRatios(hal.cpuSeconds, baseline.cpuSeconds);
    return line;
}

// The HAL must come first in sides and the baseline second. One count of each side is taken as one
// operation. Each state iteration runs the full set of rounds and adds one row.
bool compareSides(benchmark::State& state, const std::string& label, Measure measure,
                  const std::vector<Side>& sides, const RoundSettings& settings,
                  const Target& target, double bytes, RoundTimes* times) {
    for (auto _ : state) {
        // Read before the rounds start, so that the load they cause themselves does not show in
        // it.
        const double load = loadAverage().one;
        std::string error;
        if (!runInterleaved(sides, std::vector<size_t>(sides.size(), 1), settings, times, &error)) {
            Comparison failed;
            failed.label = label;
            failed.failure = error;
            record(failed);
            state.SkipWithError(error.c_str());
            return false;
        }
        Comparison line = compareRounds(label, measure, *times, bytes);
        line.load = load;
        line.target = target.text;
        // Without a target the line counts as met. A NaN ratio fails either comparison, so with a
        // target set it prints as "-" and MISSED.
        line.met = target.text.empty() ||
                   (target.atMost ? line.ratio <= target.bound : line.ratio >= target.bound);
        record(line);
    }
    return true;
}

void compareSides(benchmark::State& state, const std::string& label, Measure measure,
                  const Side& hal, const Side& baseline, const RoundSettings& settings,
                  const Target& target, double bytes) {
    RoundTimes times;
    // The result can be dropped: on failure the row is already recorded and the benchmark skipped.
    compareSides(state, label, measure, {hal, baseline}, settings, target, bytes, &times);
}

void printComparisons(const LoadAverage& start, std::ostream& out) {
    if (table().empty()) return;
    out << "\nThe HAL beside its baselines. Per side its time and its CPU time per operation "
           "(this\n"
           "process's and that of the process serving the side), medians over the rounds; ratio:\n"
           "the median of the per-round HAL / baseline ratios of time (of throughput where one\n"
           "is shown) and of CPU time, both sides measured in each round, rounds interleaved;\n"
           "load: the 1-minute load average when the comparison started.\n"
        << "Load average at the start of the run " << loadText(start) << ", at the end "
        << loadText(loadAverage()) << "\n";
    // Reached only with at least one row, so a run that recorded none prints neither the
    // explanation nor the head.
    printHead(out);
    for (const Comparison& line : table()) printLine(line, out);
}

RatioReporter::RatioReporter(bool color) : ConsoleReporter(color ? OO_ColorTabular : OO_Tabular) {}

// Replaces the base class's version without calling it, so the state the base uses for its table
// is set here: the name column's width, no header printed yet and no counters remembered.
// Returning true lets the benchmarks run.
bool RatioReporter::ReportContext(const Context& context) {
    name_field_width_ = context.name_field_width;
    printed_header_ = false;
    prev_counters_.clear();
    std::ostream& out = GetErrorStream();
    const benchmark::CPUInfo& cpu = context.cpu_info;
    char text[200];
    std::snprintf(text, sizeof(text), "Run on %d CPUs at %.0f MHz", cpu.num_cpus,
                  cpu.cycles_per_second / 1e6);
    out << text;
    if (!cpu.load_avg.empty()) {
        out << ", load average";
        for (double load : cpu.load_avg) {
            std::snprintf(text, sizeof(text), " %.2f", load);
            out << text;
        }
    }
    out << "\n";
    if (cpu.scaling == benchmark::CPUInfo::ENABLED) {
        out << "CPU frequency scaling is on: the figures will move more than usual.\n";
    }
    // Debian's libbenchmark is built without NDEBUG and says so on every run;
    // that concerns its own timing loop, not the code measured.
    out << "(libbenchmark itself is a debug build; the code measured here is built Release.)\n";
    return true;
}

std::string formatSeconds(double seconds) {
    // The unit is chosen before rounding: 0.0005 gives "500.0 µs" and 0.0123 gives "12.30 ms". NaN
    // fails both tests and would come out in seconds, which is why formatCpuSeconds() checks for
    // it first.
    if (seconds < 1e-3) return format("%.1f %s", seconds * 1e6, "µs");
    if (seconds < 1) return format("%.2f %s", seconds * 1e3, "ms");
    return format("%.2f %s", seconds, "s");
}

std::string formatCpuSeconds(double seconds) {
    return std::isnan(seconds) ? "-" : formatSeconds(seconds);
}

std::string padded(const std::string& text, int width) {
    int shown = 0;
    // UTF-8 continuation bytes have 10 as their top bits and are not counted. "12.3 µs" is 8 bytes
    // but counts as 7, so a width of 10 adds three spaces.
    for (unsigned char c : text) shown += (c & 0xc0) != 0x80;
    // The maximum is taken while the value is still signed; a negative difference cast to size_t
    // would ask for an enormous string.
    return text + std::string(static_cast<size_t>(std::max(width - shown, 2)), ' ');
}

std::string formatBytesPerSecond(double bytesPerSecond) {
    const double mib = bytesPerSecond / (1024.0 * 1024.0);
    // From 1024 MiB/s on the figure moves to GiB/s, so 1536 MiB/s prints as "1.50 GiB/s".
    if (mib < 1024) return format("%.0f %s", mib, "MiB/s");
    return format("%.2f %s", mib / 1024.0, "GiB/s");
}

}  // namespace zylvndhal::bench
