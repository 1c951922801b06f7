// The round trip of a small call against a bare request and reply of the
// same size between two processes over a Unix socket pair.
#include <android-base/unique_fd.h>
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "BenchService.h"

namespace zylvndhal::bench {
namespace {

using android::hardware::hidl_string;

// About the frames of update_property("/bench/prop", 7): a 20-byte header,
// the path and the value; the reply a header, a status and the result.
constexpr size_t kRequestBytes = 40;
constexpr size_t kReplyBytes = 32;

bool transfer(int fd, char* data, size_t length, bool sending) {
    while (length > 0) {
        const ssize_t n = sending ? write(fd, data, length) : read(fd, data, length);
        if (n <= 0) return false;
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// The peer answers each request with a reply until the socket closes.
[[noreturn]] void echoPeer(int fd) {
    char request[kRequestBytes];
    char reply[kReplyBytes] = {};
    while (transfer(fd, request, sizeof(request), false) &&
           transfer(fd, reply, sizeof(reply), true)) {
    }
    _exit(0);
}

void BM_SocketPairRoundTrip(benchmark::State& state) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        state.SkipWithError("socketpair failed");
        return;
    }
    android::base::unique_fd mine(fds[0]);
    android::base::unique_fd theirs(fds[1]);
    const pid_t peer = fork();
    if (peer == 0) {
        mine.reset();
        echoPeer(theirs.get());
    }
    theirs.reset();
    char request[kRequestBytes] = {};
    char reply[kReplyBytes];
    for (auto _ : state) {
        if (!transfer(mine.get(), request, sizeof(request), true) ||
            !transfer(mine.get(), reply, sizeof(reply), false)) {
            state.SkipWithError("the peer is gone");
            break;
        }
    }
    mine.reset();
    if (peer > 0) waitpid(peer, nullptr, 0);
}
BENCHMARK(BM_SocketPairRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_UpdatePropertyRoundTrip(benchmark::State& state) {
    if (!haveService(state)) return;
    const std::string path = std::string(kBenchDir) + "/prop";
    for (auto _ : state) {
        if (benchService()->update_property(path, 7).withDefault(-1) != 0) {
            state.SkipWithError("update_property failed");
            break;
        }
    }
}
BENCHMARK(BM_UpdatePropertyRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_GetVersionRoundTrip(benchmark::State& state) {
    if (!haveService(state)) return;
    for (auto _ : state) {
        int32_t len = -1;
        if (!benchService()
                     ->get_vnd_data("ZYLTR_VERSION", [&len](int32_t answered,
                                                            const hidl_string&) { len = answered; })
                     .isOk() ||
            len < 0) {
            state.SkipWithError("get_vnd_data(\"ZYLTR_VERSION\") failed");
            break;
        }
    }
}
BENCHMARK(BM_GetVersionRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace zylvndhal::bench
