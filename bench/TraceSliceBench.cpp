// What a served method's trace slice costs: one slice alone (off a device, a
// look at the enabled tags on each side), and a ping round trip with one
// call counted and traced as the service does both, beside the bare ping,
// round by round. The target is within 2 % of the round trip.
#include <benchmark/benchmark.h>

#include "BenchService.h"
#include "MethodTrace.h"
#include "Ratios.h"
#include "stats/CallRecord.h"

namespace zylvndhal::bench {
namespace {

namespace stats = ::vendor::tevo::hardware::zylvndhal::stats;
using ::android::hardware::CallingIdentityScope;
using ::vendor::tevo::hardware::zylvndhal::V1_0::details::MethodTrace;

const Target kTracedRoundTripTarget = {"<= 1.02", 1.02, true};

constexpr pid_t kCallerPid = 4000;
constexpr uid_t kCallerUid = 1000;
constexpr char kSlice[] = "HIDL::IZylvndhal::get_vnd_data::server";

void BM_TraceSlice(benchmark::State& state) {
    for (auto _ : state) {
        const MethodTrace slice(kSlice);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TraceSlice)->Threads(1)->Threads(4)->UseRealTime();

bool ping(std::string* error) {
    if (benchService()->ping().isOk()) return true;
    *error = "ping failed";
    return false;
}

void BM_CountedTracedPingRoundTrip(benchmark::State& state) {
    if (!haveService(state)) return;
    compareSides(state, "ping() with a call counted and traced / ping()", Measure::kTime,
                 repeated([](std::string* error) {
                     // As the stub and the service make them, inside the caller's identity.
                     const CallingIdentityScope caller(kCallerPid, kCallerUid, -1, 0);
                     const MethodTrace slice(kSlice);
                     stats::CallRecord record(stats::Method::kGetVndData, 16);
                     const bool answered = ping(error);
                     record.finish(!answered);
                     return answered;
                 }).servedBy(servicePid()),
                 repeated(ping).servedBy(servicePid()), RoundSettings(), kTracedRoundTripTarget);
}
BENCHMARK(BM_CountedTracedPingRoundTrip)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zylvndhal::bench
