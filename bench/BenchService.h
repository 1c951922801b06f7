// The service process the benchmarks call, and the dropbox folder they use.
//
// Thread-safety: benchService() may be called from any thread.
#ifndef ZYLVNDHAL_BENCH_BENCHSERVICE_H
#define ZYLVNDHAL_BENCH_BENCHSERVICE_H

#include <benchmark/benchmark.h>
#include <sys/types.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/IZylvndhal.h>

#include <string>

namespace zylvndhal::bench {

using ::vendor::tevo::hardware::zylvndhal::V1_0::IZylvndhal;

/** The benchmarks' folder, relative to the dropbox root (for the service)... */
inline constexpr char kBenchDir[] = "/bench";
/** ...and as this process sees it. */
inline constexpr char kBenchPath[] = "/data/vendor/pomu/bench";

/** The service instance named by $ZYLVNDHAL_BENCH_INSTANCE (default "default"); null if none. */
const android::sp<IZylvndhal>& benchService();

/** @return false, skipping the benchmark with a message, when there is no service */
bool haveService(benchmark::State& state);

/** The service's process id as it reports it, -1 when unknown (asked once). */
pid_t servicePid();

/** A text for a bench buffer of size bytes, the same every time. */
std::string patternedBytes(size_t size);

}  // namespace zylvndhal::bench

#endif  // ZYLVNDHAL_BENCH_BENCHSERVICE_H
