// Runs the benchmarks and prints the comparisons of the HAL's paths with
// their baselines after the usual table.
#include <android/log.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <iostream>

#include "LoadAverage.h"
#include "Ratios.h"

int main(int argc, char** argv) {
    // The transport's notes would interleave with the table.
    __android_log_set_minimum_priority(ANDROID_LOG_WARN);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    const zylvndhal::bench::LoadAverage start = zylvndhal::bench::loadAverage();
    zylvndhal::bench::RatioReporter reporter(isatty(STDOUT_FILENO) == 1);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    zylvndhal::bench::printComparisons(start, std::cout);
    benchmark::Shutdown();
    return 0;
}
