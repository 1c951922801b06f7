// The service process's peak resident memory while it stores a 64 MiB push:
// it should need little beyond the ring it maps; and its resident memory
// after a flood of campaign starts with distinct 1 MiB serials, which the
// host's operator refuses to keep (it should stay under 64 MiB).
#include <benchmark/benchmark.h>
#include <fmq/MessageQueue.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "BenchService.h"
#include "Ratios.h"

namespace zylvndhal::bench {
namespace {

using android::hardware::kSynchronizedReadWrite;
using android::hardware::MessageQueue;

// The benchmark's messages and label spell out 64 MiB, so they must change with this value.
constexpr size_t kPushBytes = 64u << 20;
constexpr double kMiB = 1024.0 * 1024.0;

// A field of /proc/PID/status in kB, -1 when missing.
long statusKb(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // Matches only at the start of a line and with the colon, so a longer field name does not
        // match. stol skips the blanks before the number and stops at the unit.
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    }
    return -1;
}

// Starts the peak (VmHWM) again from the present resident size.
bool resetPeak(pid_t pid) {
    std::ofstream clear("/proc/" + std::to_string(pid) + "/clear_refs");
    // On Linux, writing 5 to clear_refs sets VmHWM back to the current resident size. The flush
    // makes a refused write show in the stream's state before it is tested.
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

// Fills the queue before the timed part, so the service finds all 64 MiB waiting when request_read
// arrives. Each iteration overwrites the two figures, so the line recorded at the end describes
// the last one that finished, not a mean.
void BM_PeakMemoryPush64MiB(benchmark::State& state) {
    if (!haveService(state)) return;
    const pid_t pid = servicePid();
    const std::string bytes = patternedBytes(kPushBytes);
    double baselineMiB = 0;
    double peakMiB = 0;
    for (auto _ : state) {
        state.PauseTiming();
        MessageQueue<uint8_t, kSynchronizedReadWrite> queue(kPushBytes);
        // A fresh queue each time, so the ring the service maps is new.
        if (!queue.isValid() || !benchService()->configure(*queue.getDesc()).withDefault(false) ||
            !queue.write(reinterpret_cast<const uint8_t*>(bytes.data()), kPushBytes)) {
            state.SkipWithError("cannot fill a 64 MiB queue");
            break;
        }
        // Comes after the queue is configured and filled, so that neither step counts towards the
        // peak.
        if (pid <= 0 || !resetPeak(pid)) {
            state.SkipWithError("cannot reset the service's peak memory (/proc/PID/clear_refs)");
            break;
        }
        // Read right after the reset, so it is the level from which the new peak grows.
        baselineMiB = statusKb(pid, "VmRSS") / 1024.0;
        state.ResumeTiming();
        if (!benchService()
                     ->request_read(std::string(kBenchDir) + "/peak.bin",
                                    static_cast<int32_t>(kPushBytes))
                     .withDefault(false)) {
            state.SkipWithError("request_read failed");
            break;
        }
        peakMiB = statusKb(pid, "VmHWM") / 1024.0;
    }
    // No figure was taken: the first iteration stopped early, or VmHWM could not be read and the
    // -1 came through as a negative value.
    if (peakMiB <= 0) return;
    Comparison line;
    line.label = "service's peak memory storing a 64 MiB push";
    line.measure = Measure::kFigure;
    char detail[160];
    // The ring's own 64 MiB are taken off: a peak of 80 MiB from 10 MiB before gives 80 - 10 - 64
    // = 6 MiB beyond the ring.
    std::snprintf(detail, sizeof(detail),
                  "%.1f MiB beyond the 64 MiB ring (peak RSS %.1f MiB, %.1f MiB before)",
                  peakMiB - baselineMiB - kPushBytes / kMiB, peakMiB, baselineMiB);
    line.detail = detail;
    record(line);
}
BENCHMARK(BM_PeakMemoryPush64MiB)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// At 1 MiB each, the starts send about 1000 MiB in all, so serials that were kept would stand out
// clearly in the resident size. The label below repeats both numbers.
constexpr int kFloodStarts = 1000;
constexpr size_t kFloodSerialBytes = 1u << 20;

// Runs once and compares the service's resident size before and after the flood, with the peak in
// between.
void BM_MemoryAfterCampaignFlood(benchmark::State& state) {
    if (!haveService(state)) return;
    const pid_t pid = servicePid();
    double beforeMiB = 0;
    double afterMiB = 0;
    double peakMiB = 0;
    for (auto _ : state) {
        if (pid <= 0 || !resetPeak(pid)) {
            state.SkipWithError("cannot reset the service's peak memory (/proc/PID/clear_refs)");
            break;
        }
        beforeMiB = statusKb(pid, "VmRSS") / 1024.0;
        std::string serial(kFloodSerialBytes, 's');
        for (int i = 0; i < kFloodStarts; ++i) {
            const std::string number = std::to_string(i);
            // Overwrites the leading characters in place, so the length stays 1 MiB. Each serial
            // is still distinct, because an 's' ends the number: start 9 begins "9s", start 10
            // begins "10s".
            serial.replace(0, number.size(), number);
            // The outcome is ignored on purpose of the loop: a refused start does not end the
            // flood.
            benchService()->set_vnd_data("startCamp", serial + ";collector").isOk();
        }
        afterMiB = statusKb(pid, "VmRSS") / 1024.0;
        peakMiB = statusKb(pid, "VmHWM") / 1024.0;
    }
    // Also true when the loop stopped early or VmRSS was missing, and then no line is recorded.
    if (afterMiB <= 0) return;
    Comparison line;
    line.label = "service's memory after 1000 startCamp, 1 MiB serials";
    line.measure = Measure::kFigure;
    char detail[160];
    std::snprintf(detail, sizeof(detail), "RSS %.1f MiB after (%.1f MiB before, peak %.1f MiB)",
                  afterMiB, beforeMiB, peakMiB);
    line.detail = detail;
    record(line);
}
BENCHMARK(BM_MemoryAfterCampaignFlood)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace zylvndhal::bench
