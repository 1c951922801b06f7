// Round-trip time of a small call through the transport, next to a bare
// request/response of the same size on a Unix stream socket.
//
// usage: transport_round_trip [CALLS]   (HIDL_SOCKET_DIR names a writable directory)
// A measurement, not a test: it prints figures and judges nothing.
#include <hidl/HidlTransportSupport.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "EchoZylvndhal.h"

namespace {

using ::android::sp;
using Clock = std::chrono::steady_clock;

void report(const char* what, std::vector<double> micros) {
    std::sort(micros.begin(), micros.end());
    double sum = 0;
    for (double m : micros) sum += m;
    std::printf("%-40s mean %7.2f us  p50 %7.2f us  p99 %7.2f us  (%zu calls)\n", what,
                sum / micros.size(), micros[micros.size() / 2], micros[micros.size() * 99 / 100],
                micros.size());
}

std::vector<double> timeCalls(size_t calls, const std::function<bool()>& call) {
    for (size_t i = 0; i < calls / 10; ++i) call();  // warm-up
    std::vector<double> micros;
    micros.reserve(calls);
    for (size_t i = 0; i < calls; ++i) {
        const auto start = Clock::now();
        if (!call()) {
            std::fprintf(stderr, "call failed\n");
            std::exit(1);
        }
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    return micros;
}

bool exactly(ssize_t done, size_t size) {
    return done == static_cast<ssize_t>(size);
}

// The bare baseline: a 16-byte header and a 12-byte request, a 16-byte
// header and a 9-byte reply, as an update_property("/p", 1) call moves.
void measureBareSocket(size_t calls) {
    int pair[2];
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
    const pid_t server = fork();
    if (server == 0) {
        close(pair[0]);
        char request[28], reply[25] = {};
        while (exactly(recv(pair[1], request, sizeof(request), MSG_WAITALL), sizeof(request))) {
            if (!exactly(send(pair[1], reply, sizeof(reply), MSG_NOSIGNAL), sizeof(reply))) break;
        }
        _exit(0);
    }
    close(pair[1]);
    report("bare Unix socket request/response", timeCalls(calls, [&] {
               char request[28] = {}, reply[25];
               return exactly(send(pair[0], request, sizeof(request), MSG_NOSIGNAL),
                              sizeof(request)) &&
                      exactly(recv(pair[0], reply, sizeof(reply), MSG_WAITALL), sizeof(reply));
           }));
    close(pair[0]);
    waitpid(server, nullptr, 0);
}

void measureTransport(size_t calls) {
    const pid_t service = fork();
    if (service == 0) {
        sp<zyltest::EchoZylvndhal> echo =
                new zyltest::EchoZylvndhal(zyltest::HoldPoint("/nonexistent"));
        ::android::hardware::configureRpcThreadpool(4, true);
        if (echo->registerAsService("round-trip") != ::android::OK) _exit(1);
        ::android::hardware::joinRpcThreadpool();
        _exit(0);
    }
    sp<zyltest::IZylvndhal> proxy = zyltest::IZylvndhal::getService("round-trip");
    if (proxy == nullptr) {
        std::fprintf(stderr, "no service\n");
        std::exit(1);
    }
    report("transport ping()", timeCalls(calls, [&] { return proxy->ping().isOk(); }));
    report("transport update_property(\"/p\", 1)",
           timeCalls(calls, [&] { return proxy->update_property("/p", 1).withDefault(0) == 1; }));
    proxy.clear();
    kill(service, SIGTERM);
    waitpid(service, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
    const size_t calls = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 20000;
    if (calls == 0) {
        std::fprintf(stderr, "usage: transport_round_trip [CALLS]\n");
        return 2;
    }
    measureBareSocket(calls);
    measureTransport(calls);
    return 0;
}
