// Round-trip time of a small call through the transport, next to a bare
// request/response of the same size on a Unix stream socket.
//
// usage: transport_round_trip [CALLS [PAUSE_US]]   (HIDL_SOCKET_DIR names a writable directory)
// With PAUSE_US the caller sleeps that long between calls, as a client that
// calls now and then does. Beside each time: the CPU time per call of the
// caller and of the serving process, which is what a spin before a
// blocking receive costs where it does not pay.
// A measurement, not a test: it prints figures and judges nothing.
#include <dirent.h>
#include <hidl/HidlTransportSupport.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "EchoZylvndhal.h"

namespace {

using ::android::sp;
using Clock = std::chrono::steady_clock;

// CPU time a process has used, all its threads, in ns.
int64_t processCpuNs(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (dir == nullptr) return 0;
    int64_t total = 0;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream stat(tasks + "/" + entry->d_name + "/schedstat");
        int64_t ns = 0;
        if (stat >> ns) total += ns;
    }
    closedir(dir);
    return total;
}

int64_t selfCpuNs() {
    timespec now = {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

struct Timed {
    std::vector<double> micros;
    double callerCpuUs = 0;
    double serverCpuUs = 0;
};

void report(const char* what, Timed timed) {
    std::vector<double>& micros = timed.micros;
    std::sort(micros.begin(), micros.end());
    double sum = 0;
    for (double m : micros) sum += m;
    std::printf(
            "%-40s mean %7.2f us  p50 %7.2f us  p99 %7.2f us  cpu/call: caller %6.2f us, "
            "server %6.2f us  (%zu calls)\n",
            what, sum / micros.size(), micros[micros.size() / 2], micros[micros.size() * 99 / 100],
            timed.callerCpuUs, timed.serverCpuUs, micros.size());
}

Timed timeCalls(size_t calls, std::chrono::microseconds pause, pid_t server,
                const std::function<bool()>& call) {
    for (size_t i = 0; i < calls / 10; ++i) call();  // warm-up
    Timed timed;
    timed.micros.reserve(calls);
    const int64_t callerStart = selfCpuNs();
    const int64_t serverStart = processCpuNs(server);
    for (size_t i = 0; i < calls; ++i) {
        if (pause.count() > 0) std::this_thread::sleep_for(pause);
        const auto start = Clock::now();
        if (!call()) {
            std::fprintf(stderr, "call failed\n");
            std::exit(1);
        }
        timed.micros.push_back(
                std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    timed.callerCpuUs = (selfCpuNs() - callerStart) / 1e3 / calls;
    timed.serverCpuUs = (processCpuNs(server) - serverStart) / 1e3 / calls;
    return timed;
}

bool exactly(ssize_t done, size_t size) {
    return done == static_cast<ssize_t>(size);
}

// The bare baseline: a 16-byte header and a 12-byte request, a 16-byte
// header and a 9-byte reply, as an update_property("/p", 1) call moves.
void measureBareSocket(size_t calls, std::chrono::microseconds pause) {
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
    report("bare Unix socket request/response", timeCalls(calls, pause, server, [&] {
               char request[28] = {}, reply[25];
               return exactly(send(pair[0], request, sizeof(request), MSG_NOSIGNAL),
                              sizeof(request)) &&
                      exactly(recv(pair[0], reply, sizeof(reply), MSG_WAITALL), sizeof(reply));
           }));
    close(pair[0]);
    waitpid(server, nullptr, 0);
}

void measureTransport(size_t calls, std::chrono::microseconds pause) {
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
    report("transport ping()",
           timeCalls(calls, pause, service, [&] { return proxy->ping().isOk(); }));
    report("transport update_property(\"/p\", 1)", timeCalls(calls, pause, service, [&] {
               return proxy->update_property("/p", 1).withDefault(0) == 1;
           }));
    proxy.clear();
    kill(service, SIGTERM);
    waitpid(service, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
    const size_t calls = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 20000;
    const auto pause = std::chrono::microseconds(argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 0);
    if (calls == 0 || argc > 3) {
        std::fprintf(stderr, "usage: transport_round_trip [CALLS [PAUSE_US]]\n");
        return 2;
    }
    measureBareSocket(calls, pause);
    measureTransport(calls, pause);
    return 0;
}
