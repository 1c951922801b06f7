// Campaign status queries per second from 1 and from 8 client threads:
// get_vnd_data takes no service lock, so the rate should grow with threads.
#include <benchmark/benchmark.h>

#include "BenchService.h"

namespace zylvndhal::bench {
namespace {

using android::hardware::hidl_string;

void BM_StatusQuery(benchmark::State& state) {
    if (!haveService(state)) return;
    for (auto _ : state) {
        int32_t len = -1;
        if (!benchService()
                     ->get_vnd_data("status;1", [&len](int32_t answered,
                                                       const hidl_string&) { len = answered; })
                     .isOk() ||
            len < 0) {
            state.SkipWithError("status query failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StatusQuery)
        ->Threads(1)
        ->Threads(8)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime()
        ->MinTime(1.0);

}  // namespace
}  // namespace zylvndhal::bench
