// What counting a call costs: one recorded call of an interface method (two
// clock reads, the method's counters, its latency bucket, its caller), alone
// and from four threads at once, and a ping round trip with one recorded
// call beside the bare ping, round by round. The target of the counters is
// under 100 ns a call and within 2 % of a round trip. Each is counted as the
// service counts it: inside the calling identity the transport sets, where
// the caller's uid is at hand (outside a call, asking for it is a system call).
#include <benchmark/benchmark.h>

#include "BenchService.h"
#include "Ratios.h"
#include "stats/CallRecord.h"
#include "stats/CallStats.h"

namespace zylvndhal::bench {
namespace {

namespace stats = ::vendor::tevo::hardware::zylvndhal::stats;

const Target kCountedRoundTripTarget = {"<= 1.02", 1.02, true};

using ::android::hardware::CallingIdentityScope;

constexpr pid_t kCallerPid = 4000;
constexpr uid_t kCallerUid = 1000;

void BM_RecordCall(benchmark::State& state) {
    const CallingIdentityScope caller(kCallerPid, kCallerUid);
    for (auto _ : state) {
        stats::CallRecord record(stats::Method::kWriteDataToVendorDropbox, 4096);
        benchmark::DoNotOptimize(record.answer(true));
    }
}
BENCHMARK(BM_RecordCall)->Threads(1)->Threads(4)->UseRealTime();

void BM_RecordStored(benchmark::State& state) {
    for (auto _ : state) stats::CallStats::get().recordStored(1000, 4096);
}
BENCHMARK(BM_RecordStored)->Threads(1)->Threads(4)->UseRealTime();

bool ping(std::string* error) {
    if (benchService()->ping().isOk()) return true;
    *error = "ping failed";
    return false;
}

void BM_CountedPingRoundTrip(benchmark::State& state) {
    if (!haveService(state)) return;
    compareSides(state, "ping() with a call counted / ping()", Measure::kTime,
                 repeated([](std::string* error) {
                     // As the transport's dispatch makes it: the caller's pidfd borrowed,
                     // no system call (the pid-only scope opens one).
                     const CallingIdentityScope caller(kCallerPid, kCallerUid, -1, 0);
                     stats::CallRecord record(stats::Method::kGetVndData, 16);
                     const bool answered = ping(error);
                     record.finish(!answered);
                     return answered;
                 }).servedBy(servicePid()),
                 repeated(ping).servedBy(servicePid()), RoundSettings(), kCountedRoundTripTarget);
}
BENCHMARK(BM_CountedPingRoundTrip)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zylvndhal::bench
