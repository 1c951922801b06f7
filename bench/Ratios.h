// Collects the figures of every benchmark run and prints, after the run, how
// the HAL compares with its baselines.
//
// Thread-safety: used by the benchmark runner's reporting thread only.
#ifndef ZYLVNDHAL_BENCH_RATIOS_H
#define ZYLVNDHAL_BENCH_RATIOS_H

#include <benchmark/benchmark.h>

#include <map>
#include <ostream>
#include <string>

namespace zylvndhal::bench {

/** What one benchmark measured. */
struct Figures {
    double secondsPerIteration = 0;
    double itemsPerSecond = 0;
    std::map<std::string, double> counters;
};

/** The console output, plus the figures kept by benchmark name. */
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    /** @param color colour the table (for a terminal) */
    explicit RatioReporter(bool color);

    void ReportRuns(const std::vector<Run>& runs) override;

    /** Prints the comparison table of whatever pairs were measured. */
    void printRatios(std::ostream& out) const;

  private:
    const Figures* find(const std::string& name) const;

    std::map<std::string, Figures> mFigures;
};

}  // namespace zylvndhal::bench

#endif  // ZYLVNDHAL_BENCH_RATIOS_H
