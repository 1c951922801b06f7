// Storing a file of 64 KiB, 1 MiB and 16 MiB: through the shared-memory
// queue and as a byte vector over the transport (client process to file in
// the service), against one write(2) of the same buffer in this process.
#include <android-base/unique_fd.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fmq/MessageQueue.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "BenchService.h"

namespace zylvndhal::bench {
namespace {

using android::hardware::hidl_vec;
using android::hardware::kSynchronizedReadWrite;
using android::hardware::MessageQueue;

using ByteQueue = MessageQueue<uint8_t, kSynchronizedReadWrite>;

void sizes(benchmark::internal::Benchmark* b) {
    b->Arg(64 << 10)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMicrosecond)->UseRealTime();
}

void BM_WriteSyscall(benchmark::State& state) {
    const std::string bytes = patternedBytes(static_cast<size_t>(state.range(0)));
    const std::string path = std::string(kBenchPath) + "/syscall.bin";
    mkdir(kBenchPath, 0770);
    for (auto _ : state) {
        android::base::unique_fd fd(
                open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0660));
        if (fd.get() < 0 ||
            write(fd.get(), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
            state.SkipWithError("write(2) failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WriteSyscall)->Apply(sizes);

// The client configures its queue once and pushes file after file through it.
void BM_QueuePush(benchmark::State& state) {
    if (!haveService(state)) return;
    const size_t size = static_cast<size_t>(state.range(0));
    const std::string bytes = patternedBytes(size);
    ByteQueue queue(size);
    if (!queue.isValid() || !benchService()->configure(*queue.getDesc()).withDefault(false)) {
        state.SkipWithError("configure failed");
        return;
    }
    const std::string path = std::string(kBenchDir) + "/queue.bin";
    for (auto _ : state) {
        if (!queue.write(reinterpret_cast<const uint8_t*>(bytes.data()), size) ||
            !benchService()->request_read(path, static_cast<int32_t>(size)).withDefault(false)) {
            state.SkipWithError("push failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_QueuePush)->Apply(sizes);

void BM_VectorWrite(benchmark::State& state) {
    if (!haveService(state)) return;
    const size_t size = static_cast<size_t>(state.range(0));
    const std::string bytes = patternedBytes(size);
    hidl_vec<uint8_t> data(size);
    std::memcpy(data.data(), bytes.data(), size);
    const std::string path = std::string(kBenchDir) + "/vector.bin";
    for (auto _ : state) {
        if (!benchService()
                     ->write_data_to_vendor_dropbox(path, data, static_cast<uint32_t>(size))
                     .withDefault(false)) {
            state.SkipWithError("write_data_to_vendor_dropbox failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_VectorWrite)->Apply(sizes);

}  // namespace
}  // namespace zylvndhal::bench
