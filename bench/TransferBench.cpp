// Storing a file of 64 KiB, 1 MiB and 16 MiB: through the shared-memory
// queue and as a byte vector over the transport (client process to file in
// the service), beside one write(2) of the same buffer to a file on the same
// file system in this process, round by round.
#include <android-base/unique_fd.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fmq/MessageQueue.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <optional>

#include "BenchService.h"
#include "LentCopy.h"
#include "Ratios.h"

namespace zylvndhal::bench {
namespace {

using android::hardware::kSynchronizedReadWrite;
using android::hardware::MessageQueue;

using ByteQueue = MessageQueue<uint8_t, kSynchronizedReadWrite>;

// Only the largest byte vector has a target: smaller ones are dominated by
// the file's creation in the service, which write(2) to an open path skips.
const Target kVectorTarget = {">= 0.60", 0.60, false};
constexpr size_t kTargetSize = 16u << 20;

std::string sizeText(size_t size) {
    return size >= (1u << 20) ? std::to_string(size >> 20) + " MiB"
                              : std::to_string(size >> 10) + " KiB";
}

void sizes(benchmark::internal::Benchmark* b) {
    b->Arg(64 << 10)->Arg(1 << 20)->Arg(16 << 20)->Iterations(1)->Unit(benchmark::kMillisecond);
}

Side writeSyscall(const std::string& bytes) {
    mkdir(kBenchPath, 0770);
    const std::string path = std::string(kBenchPath) + "/syscall.bin";
    return repeated([&bytes, path](std::string* error) {
        android::base::unique_fd fd(
                open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0660));
        if (fd.get() >= 0 &&
            write(fd.get(), bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size())) {
            return true;
        }
        *error = std::string("write(2) failed: ") + std::strerror(errno);
        return false;
    });
}

// The client configures its queue once and pushes file after file through it.
void BM_Push(benchmark::State& state) {
    if (!haveService(state)) return;
    const size_t size = static_cast<size_t>(state.range(0));
    const std::string bytes = patternedBytes(size);
    ByteQueue queue(size);
    if (!queue.isValid() || !benchService()->configure(*queue.getDesc()).withDefault(false)) {
        state.SkipWithError("configure failed");
        return;
    }
    const std::string path = std::string(kBenchDir) + "/queue.bin";
    Side push = repeated([&](std::string* error) {
        if (queue.write(reinterpret_cast<const uint8_t*>(bytes.data()), size) &&
            benchService()->request_read(path, static_cast<int32_t>(size)).withDefault(false)) {
            return true;
        }
        *error = "push failed";
        return false;
    });
    compareSides(state, "push " + sizeText(size) + " through the queue / write(2)",
                 Measure::kThroughput, push.servedBy(servicePid()), writeSyscall(bytes),
                 RoundSettings(), Target(), static_cast<double>(size));
}
BENCHMARK(BM_Push)->Apply(sizes);

// The client builds its vector in lent memory, which each call sends as it is.
void BM_VectorWrite(benchmark::State& state) {
    if (!haveService(state)) return;
    const size_t size = static_cast<size_t>(state.range(0));
    const std::string bytes = patternedBytes(size);
    std::string why;
    const std::optional<android::hardware::LentBytes> data = lentCopy(bytes, &why);
    if (!data) {
        state.SkipWithError(why.c_str());
        return;
    }
    const std::string path = std::string(kBenchDir) + "/vector.bin";
    Side vector = repeated([&](std::string* error) {
        if (benchService()
                    ->write_data_to_vendor_dropbox(path, data->vector(),
                                                   static_cast<uint32_t>(size))
                    .withDefault(false)) {
            return true;
        }
        *error = "write_data_to_vendor_dropbox failed";
        return false;
    });
    compareSides(state, "byte vector " + sizeText(size) + " / write(2)", Measure::kThroughput,
                 vector.servedBy(servicePid()), writeSyscall(bytes), RoundSettings(),
                 size == kTargetSize ? kVectorTarget : Target(), static_cast<double>(size));
}
BENCHMARK(BM_VectorWrite)->Apply(sizes);

}  // namespace
}  // namespace zylvndhal::bench
