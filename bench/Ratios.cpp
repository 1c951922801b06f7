/*
 * Gathers the results of the comparisons while the benchmarks run and prints them as one table
 * afterwards. compareSides() runs the rounds, compareRounds() reduces them to medians and a ratio,
 * and record() appends the line to a list shared by the whole process. Benchmarks that measure
 * something other than two sides call record() themselves with a finished text. printComparisons()
 * reads the list, so it has to come after the run. RatioReporter replaces only the opening lines
 * of the library's console output.
 */
#include "Ratios.h"

#include <cstdio>

namespace zylvndhal::bench {
namespace {

// Created on first use and kept until the process ends. Nothing locks it, so lines must not be
// recorded from several threads at once.
std::vector<Comparison>& table() {
    static std::vector<Comparison> lines;
    return lines;
}

// The pattern must take a double and then a string, in that order. Results longer than 47
// characters are cut.
std::string format(const char* pattern, double value, const char* unit) {
    char text[48];
    std::snprintf(text, sizeof(text), pattern, value, unit);
    return text;
}

std::string figure(const Comparison& line, double value) {
    switch (line.measure) {
        case Measure::kTime:
            return formatSeconds(value);
        case Measure::kThroughput:
            return formatBytesPerSecond(value);
        case Measure::kGain:
            return format("%.2f%s", value, "x");
        // Such lines carry their text in detail, which printComparisons() prints in place of the
        // columns.
        case Measure::kFigure:
            return "";
    }
    return "";
}

const char* ratioMeaning(Measure measure) {
    switch (measure) {
        case Measure::kTime:
            return "time, HAL / baseline";
        case Measure::kThroughput:
            return "throughput, HAL / baseline";
        case Measure::kGain:
            return "gain over 1 thread, HAL / baseline";
        case Measure::kFigure:
            return "";
    }
    return "";
}

}  // namespace

void record(Comparison comparison) {
    table().push_back(std::move(comparison));
}

// Expects the HAL's times at index 0 and the baseline's at index 1, the latter with at least as
// many rounds; further sides are ignored here. For throughput, bytes is the amount moved by one
// timed operation.
Comparison compareRounds(std::string label, Measure measure, const RoundTimes& times,
                         double bytes) {
    Comparison line;
    line.label = std::move(label);
    line.measure = measure;
    std::vector<double> ratios;
    for (size_t round = 0; round < times[0].size(); ++round) {
        const double hal = times[0][round];
        const double baseline = times[1][round];
        // Throughput is bytes over time, so its ratio is that of the times turned round: 2 ms for
        // the HAL against 1 ms gives 0.5, half the baseline's throughput.
        ratios.push_back(measure == Measure::kThroughput ? baseline / hal : hal / baseline);
    }
    // The median of the ratios need not equal the ratio of the medians printed beside it. HAL
    // times 2, 4, 3 against 1, 4, 1 give ratios 2, 1, 3 and so a median of 2, while the medians 3
    // and 1 would give 3.
    line.ratio = median(ratios);
    line.rounds = ratios.size();
    const double halSeconds = median(times[0]);
    const double baselineSeconds = median(times[1]);
    if (measure == Measure::kThroughput) {
        line.hal = bytes / halSeconds;
        line.baseline = bytes / baselineSeconds;
    } else {
        line.hal = halSeconds;
        line.baseline = baselineSeconds;
    }
    return line;
}

bool compareSides(benchmark::State& state, const std::string& label, Measure measure,
                  const std::vector<Side>& sides, const RoundSettings& settings,
                  const Target& target, double bytes, RoundTimes* times) {
    // Each iteration of the benchmark runs all the rounds again and records a line of its own.
    for (auto _ : state) {
        std::string error;
        // One operation per count for each side: for a side made by onThreads(), the time is then
        // that of one count on all its threads together, and bytes has to cover the same work.
        if (!runInterleaved(sides, std::vector<size_t>(sides.size(), 1), settings, times, &error)) {
            Comparison failed;
            failed.label = label;
            // The failure is recorded as well, so the table shows the comparison as not measured
            // instead of leaving it out.
            failed.failure = error;
            record(failed);
            state.SkipWithError(error.c_str());
            return false;
        }
        Comparison line = compareRounds(label, measure, *times, bytes);
        line.target = target.text;
        // Without a target the line counts as met. Otherwise the bound is a ceiling or a floor
        // depending on atMost, and a ratio equal to it passes.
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
    // For callers that need only the recorded line; the times of the single rounds are dropped.
    compareSides(state, label, measure, {hal, baseline}, settings, target, bytes, &times);
}

void printComparisons(std::ostream& out) {
    if (table().empty()) return;
    char text[400];
    out << "\nThe HAL beside its baselines (figures: medians over the rounds; ratio: the median "
           "of the\nper-round ratios, both sides measured in each round, rounds interleaved)\n";
    std::snprintf(text, sizeof(text), "  %-58s %12s %12s %7s  %-14s %s\n", "comparison", "HAL",
                  "baseline", "ratio", "target", "ratio means");
    out << text;
    for (const Comparison& line : table()) {
        // Tested first, because a failed line has no figures to print.
        if (!line.failure.empty()) {
            std::snprintf(text, sizeof(text), "  %-58s not measured: %s\n", line.label.c_str(),
                          line.failure.c_str());
        } else if (line.measure == Measure::kFigure) {
            std::snprintf(text, sizeof(text), "  %-58s %s\n", line.label.c_str(),
                          line.detail.c_str());
        } else {
            std::string target = line.target.empty() ? "-" : line.target;
            if (!line.target.empty()) target += line.met ? " ok" : " MISSED";
            std::snprintf(text, sizeof(text),
                          "  %-58s %12s %12s %7.3f  %-14s %s (%zu rounds)%s%s\n",
                          line.label.c_str(), figure(line, line.hal).c_str(),
                          figure(line, line.baseline).c_str(), line.ratio, target.c_str(),
                          ratioMeaning(line.measure), line.rounds, line.detail.empty() ? "" : "; ",
                          line.detail.c_str());
        }
        out << text;
    }
}

RatioReporter::RatioReporter(bool color) : ConsoleReporter(color ? OO_ColorTabular : OO_Tabular) {}

// Stands in for the base class's method, so it must also prepare the state the base class uses to
// print the table: the width of the name column, whether the header is out, and the counters of
// the previous row.
bool RatioReporter::ReportContext(const Context& context) {
    name_field_width_ = context.name_field_width;
    printed_header_ = false;
    prev_counters_.clear();
    // These lines go to the error stream, which keeps them out of redirected standard output.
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
    // Returning false would make the library stop before the first benchmark.
    return true;
}

// The unit follows the size: 0.00025 gives "250.0 µs", 0.0125 gives "12.50 ms", and 1 or more
// stays in seconds.
std::string formatSeconds(double seconds) {
    if (seconds < 1e-3) return format("%.1f %s", seconds * 1e6, "µs");
    if (seconds < 1) return format("%.2f %s", seconds * 1e3, "ms");
    return format("%.2f %s", seconds, "s");
}

std::string formatBytesPerSecond(double bytesPerSecond) {
    const double mib = bytesPerSecond / (1024.0 * 1024.0);
    // From 1024 MiB/s upwards the figure is given in GiB/s: 1536 MiB/s becomes "1.50 GiB/s".
    if (mib < 1024) return format("%.0f %s", mib, "MiB/s");
    return format("%.2f %s", mib / 1024.0, "GiB/s");
}

}  // namespace zylvndhal::bench
