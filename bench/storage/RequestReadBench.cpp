// request_read of one large file: the service, which writes the file straight
// from the mapped ring, against a reference that reads the bytes into a
// count-sized buffer first and writes that. The client is another process,
// so the peak RSS shows only what the reading side maps and allocates.
//
// ru_maxrss only grows: run each benchmark in its own process, e.g.
//   tools/sandbox build/bench/storage/request_read_bench --benchmark_filter=FromRing
//   tools/sandbox build/bench/storage/request_read_bench --benchmark_filter=ThroughBuffer
#include <android-base/unique_fd.h>
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "ZylvndhalImpl.h"

namespace {

using ::android::sp;
using ::android::base::unique_fd;
using ::android::hardware::kSynchronizedReadWrite;
using ::android::hardware::MessageQueue;
using ::vendor::tevo::hardware::zylvndhal::V1_0::implementation::ZylvndhalImpl;
using ByteQueue = MessageQueue<uint8_t, kSynchronizedReadWrite>;

constexpr size_t kFileSize = 16 * 1024 * 1024;
constexpr char kPath[] = "/shared/1503/bench.bin";
constexpr char kConfinedPath[] = "/data/vendor/pomu/shared/1503/bench.bin";

double peakRssMiB() {
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// A client process that owns the queue and fills the whole ring on request.
class Client {
  public:
    Client() : mQueue(kFileSize) {
        int toClient[2];
        int fromClient[2];
        if (pipe2(toClient, O_CLOEXEC) != 0 || pipe2(fromClient, O_CLOEXEC) != 0) std::abort();
        mPid = fork();
        if (mPid == 0) {
            close(toClient[1]);
            close(fromClient[0]);
            serve(toClient[0], fromClient[1]);
        }
        close(toClient[0]);
        close(fromClient[1]);
        mRequests.reset(toClient[1]);
        mReplies.reset(fromClient[0]);
    }

    ~Client() {
        mRequests.reset();
        waitpid(mPid, nullptr, 0);
    }

    const ByteQueue& queue() const { return mQueue; }

    /** Has the client write kFileSize bytes; returns once they are queued. */
    void fill() {
        char byte = 'w';
        if (write(mRequests.get(), &byte, 1) != 1 || read(mReplies.get(), &byte, 1) != 1) {
            std::abort();
        }
    }

  private:
    [[noreturn]] void serve(int requests, int replies) {
        std::vector<uint8_t> bytes(kFileSize);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 13);
        char byte = 0;
        while (read(requests, &byte, 1) == 1) {
            if (!mQueue.write(bytes.data(), bytes.size())) _exit(1);
            if (write(replies, &byte, 1) != 1) _exit(1);
        }
        _exit(0);
    }

    ByteQueue mQueue;
    pid_t mPid = -1;
    unique_fd mRequests;
    unique_fd mReplies;
};

template <typename Read>
void measure(benchmark::State& state, Client& client, Read readOnce) {
    for (auto _ : state) {
        client.fill();
        const auto start = std::chrono::steady_clock::now();
        if (!readOnce()) {
            state.SkipWithError("request_read failed");
            break;
        }
        const auto elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
    state.counters["peak_rss_MiB"] = peakRssMiB();
}

void BM_RequestRead_FromRing(benchmark::State& state) {
    Client client;
    sp<ZylvndhalImpl> service = new ZylvndhalImpl();
    if (!service->configure(*client.queue().getDesc())) {
        state.SkipWithError("configure failed");
        return;
    }
    measure(state, client, [&] {
        return static_cast<bool>(service->request_read(kPath, static_cast<int32_t>(kFileSize)));
    });
}

// The reference: a count-sized zeroed buffer, an all-or-nothing read into
// it, then one buffered write of the buffer.
void BM_RequestRead_ThroughBuffer(benchmark::State& state) {
    Client client;
    ByteQueue reader(*client.queue().getDesc(), true);
    measure(state, client, [&] {
        std::unique_ptr<uint8_t, decltype(&free)> buffer(
                static_cast<uint8_t*>(calloc(kFileSize, 1)), &free);
        if (buffer == nullptr || !reader.read(buffer.get(), kFileSize)) return false;
        FILE* file = fopen(kConfinedPath, "wbe");
        if (file == nullptr) return false;
        const size_t written = fwrite(buffer.get(), 1, kFileSize, file);
        const bool flushed = fflush(file) == 0;
        const bool closed = fclose(file) == 0;
        return written == kFileSize && flushed && closed;
    });
}

BENCHMARK(BM_RequestRead_FromRing)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RequestRead_ThroughBuffer)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
