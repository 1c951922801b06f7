// What the receive spin costs in CPU time beside what it saves: a client that
// calls ping() and then works a fixed time before its next call, against two
// services (one with the spin, one started with --receive-spin off) and a
// bare socket pair of the same frame sizes, blocking and spinning as the
// transport does (the floor of a round trip), at several pacings.
//
// Every measured run is a process of its own (this program again, with
// --client), so that ZYLVNDHAL_RECEIVE_SPIN is read afresh by each; rounds
// interleave the three sides in rotated order, and every ratio is the median
// of the per-round ratios. The client's work is CPU time of its thread, so
// that a client preempted while it works is not paced slower. CPU time is each process's own clock
// (clock_getcpuclockid, in ns): the client's less the work it was told to do,
// plus the service's (or the bare echo's).
//
// usage: zylvndhal_spin_bench --service PATH [--rounds N] [--pacings US,US...] [--threads N]
#include <android-base/unique_fd.h>
#include <dirent.h>
#include <fcntl.h>
#include <hidl/transport/Wire.h>
#include <posix/SteadyClock.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/IZylvndhal.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FrameSizes.h"
#include "Interleaved.h"
#include "SocketTransfer.h"

namespace zylvndhal::bench {
namespace {

using ::vendor::tevo::hardware::zylvndhal::V1_0::IZylvndhal;
using zylvndhal::posix::steadyNowNs;

constexpr char kSpinInstance[] = "spin-on";
constexpr char kNoSpinInstance[] = "spin-off";
// Each run takes about this long, and at least kMinCalls calls.
constexpr int64_t kRunNs = 150'000'000;
constexpr size_t kMinCalls = 150;
constexpr size_t kWarmUpCalls = 200;

// Calling threads of each run (--threads): a thread per connection on the bare side.
size_t gThreads = 1;

enum SideIndex { kSpinOn, kSpinOff, kBare, kBareSpinning, kSideCount };
const char* const kSideNames[] = {"spin on", "spin off", "bare blocking", "bare spinning"};
const char* const kSideInstances[] = {kSpinInstance, kNoSpinInstance, "bare", "bare-spinning"};
// The spinning bare peer's windows: the transport's, fixed, without its back-off.
constexpr int64_t kBareReplyWindowNs = 30'000;
constexpr int64_t kBareNextFrameWindowNs = 20'000;

// Receives length bytes, first without blocking for up to windowNs (0: at once blocking).
bool receiveSpinning(int fd, char* data, size_t length, int64_t windowNs) {
    size_t got = 0;
    const int64_t endNs = steadyNowNs() + windowNs;
    while (got < length && windowNs > 0 && steadyNowNs() < endNs) {
        const ssize_t n = recv(fd, data + got, length - got, MSG_DONTWAIT);
        if (n > 0) got += static_cast<size_t>(n);
        if (n == 0) return false;
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    }
    return got == length || receiveAll(fd, data + got, length - got);
}

struct Run {
    double wallNs = 0;
    double clientCpuNs = 0;
    double workNs = 0;
    double peerCpuNs = 0;
    /** Voluntary context switches of both processes: receives that blocked. */
    double sleeps = 0;
    size_t calls = 0;

    double wallPerCall() const { return wallNs / calls; }
    double transportCpuPerCall() const { return (clientCpuNs - workNs + peerCpuNs) / calls; }
    double totalCpuPerCall() const { return (clientCpuNs + peerCpuNs) / calls; }
    double peerCpuPerCall() const { return peerCpuNs / calls; }
    double sleepsPerCall() const { return sleeps / calls; }
};

// The voluntary context switches of every thread of process pid.
long sleepsOf(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (dir == nullptr) return 0;
    long total = 0;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream status(tasks + "/" + entry->d_name + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                total += std::atol(line.c_str() + 24);
        }
    }
    closedir(dir);
    return total;
}

int64_t cpuNs(clockid_t clock) {
    timespec now{};
    if (clock_gettime(clock, &now) != 0) return -1;
    return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

int64_t processCpuNs(pid_t pid) {
    clockid_t clock;
    if (clock_getcpuclockid(pid, &clock) != 0) return -1;
    return cpuNs(clock);
}

// Works pacingNs of this thread's CPU time, as a caller that computes between
// calls; the time it took, which the client's CPU time is told from.
int64_t work(int64_t pacingNs) {
    if (pacingNs == 0) return 0;
    const int64_t startNs = cpuNs(CLOCK_THREAD_CPUTIME_ID);
    int64_t nowNs = startNs;
    while (nowNs - startNs < pacingNs) nowNs = cpuNs(CLOCK_THREAD_CPUTIME_ID);
    return nowNs - startNs;
}

size_t callsFor(int64_t pacingNs) {
    return std::max<size_t>(kMinCalls, static_cast<size_t>(kRunNs / (pacingNs + 10'000)));
}

// Each of threads threads makes calls calls, call(thread) each, working
// pacingNs after each; all start together once every one has warmed up.
template <typename Call>
bool measure(pid_t peer, int64_t pacingNs, size_t calls, size_t threads, Call call, Run* run) {
    std::atomic<size_t> ready{0};
    std::atomic<bool> go{false};
    std::atomic<bool> failed{false};
    std::atomic<int64_t> worked{0};
    auto warmUp = [&](size_t thread) {
        for (size_t i = 0; i < kWarmUpCalls && !failed; ++i) {
            if (!call(thread)) failed = true;
            work(pacingNs);
        }
    };
    auto measured = [&](size_t thread) {
        int64_t mine = 0;
        for (size_t i = 0; i < calls && !failed; ++i) {
            if (!call(thread)) failed = true;
            mine += work(pacingNs);
        }
        worked += mine;
    };
    std::vector<std::thread> running;
    for (size_t t = 1; t < threads; ++t) {
        running.emplace_back([&, t] {
            warmUp(t);
            ready.fetch_add(1);
            // Before the clocks are read: the wait is not measured.
            while (!go.load()) {
            }
            measured(t);
        });
    }
    warmUp(0);
    while (ready.load() < threads - 1) {
    }
    const long sleepsStart = sleepsOf(peer) + sleepsOf(getpid());
    const int64_t peerStart = processCpuNs(peer);
    const int64_t selfStart = cpuNs(CLOCK_PROCESS_CPUTIME_ID);
    const int64_t wallStart = steadyNowNs();
    go.store(true);
    measured(0);
    for (std::thread& thread : running) thread.join();
    run->wallNs = static_cast<double>(steadyNowNs() - wallStart);
    run->clientCpuNs = static_cast<double>(cpuNs(CLOCK_PROCESS_CPUTIME_ID) - selfStart);
    run->peerCpuNs = static_cast<double>(processCpuNs(peer) - peerStart);
    run->workNs = static_cast<double>(worked.load());
    run->sleeps = static_cast<double>(sleepsOf(peer) + sleepsOf(getpid()) - sleepsStart);
    run->calls = calls * threads;
    return !failed && peerStart >= 0 && selfStart >= 0;
}

// The bare sides: a forked echo, a thread per socket pair and one pair per
// calling thread, the frame sizes of ping(); with spins, both ends spin as
// the transport does before they block (the floor of a round trip here).
bool measureBare(int64_t pacingNs, size_t calls, size_t threads, bool spins, Run* run) {
    const int64_t replyWindowNs = spins ? kBareReplyWindowNs : 0;
    const int64_t nextFrameWindowNs = spins ? kBareNextFrameWindowNs : 0;
    const size_t requestBytes = frameBytes(android::hardware::details::WireWriter());
    const size_t replyBytes = frameBytes(replyOpening());
    std::vector<android::base::unique_fd> mine, theirs;
    for (size_t t = 0; t < threads; ++t) {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
        mine.emplace_back(fds[0]);
        theirs.emplace_back(fds[1]);
    }
    const pid_t echo = fork();
    if (echo < 0) return false;
    if (echo == 0) {
        mine.clear();
        std::vector<std::thread> echoes;
        for (auto& fd : theirs) {
            echoes.emplace_back([&, socket = fd.get()] {
                char request[256], reply[256] = {};
                while (receiveSpinning(socket, request, requestBytes, nextFrameWindowNs) &&
                       sendAll(socket, reply, replyBytes)) {
                }
            });
        }
        for (std::thread& thread : echoes) thread.join();
        _exit(0);
    }
    theirs.clear();
    const bool measured = measure(
            echo, pacingNs, calls, threads,
            [&](size_t thread) {
                char request[256] = {}, reply[256];
                return sendAll(mine[thread].get(), request, requestBytes) &&
                       receiveSpinning(mine[thread].get(), reply, replyBytes, replyWindowNs);
            },
            run);
    mine.clear();
    waitpid(echo, nullptr, 0);
    return measured;
}

int clientMain(const std::string& instance, pid_t servicePid, int64_t pacingNs, size_t threads) {
    Run run;
    const size_t calls = callsFor(pacingNs);
    bool measured;
    if (instance == "bare" || instance == "bare-spinning") {
        measured = measureBare(pacingNs, calls, threads, instance == "bare-spinning", &run);
    } else {
        const android::sp<IZylvndhal> service = IZylvndhal::getService(instance);
        if (service == nullptr) {
            std::fprintf(stderr, "spin bench: no service %s\n", instance.c_str());
            return 1;
        }
        measured = measure(
                servicePid, pacingNs, calls, threads,
                [&](size_t) { return service->ping().isOk(); }, &run);
    }
    if (!measured) {
        std::fprintf(stderr, "spin bench: a call failed (%s)\n", instance.c_str());
        return 1;
    }
    std::printf("%.0f %.0f %.0f %.0f %.0f %zu\n", run.wallNs, run.clientCpuNs, run.workNs,
                run.peerCpuNs, run.sleeps, run.calls);
    return 0;
}

pid_t spawn(const std::vector<std::string>& args, const char* spinVariable, int stdoutFd) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    if (spinVariable != nullptr) {
        setenv("ZYLVNDHAL_RECEIVE_SPIN", spinVariable, 1);
    } else {
        unsetenv("ZYLVNDHAL_RECEIVE_SPIN");
    }
    if (stdoutFd >= 0) dup2(stdoutFd, STDOUT_FILENO);
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}

bool runClient(const std::string& self, const std::string& instance, pid_t servicePid,
               int64_t pacingNs, const char* spinVariable, Run* run) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return false;
    android::base::unique_fd reading(out[0]), writing(out[1]);
    const pid_t child = spawn({self, "--client", instance, std::to_string(servicePid),
                               std::to_string(pacingNs), std::to_string(gThreads)},
                              spinVariable, writing.get());
    writing.reset();
    std::string text;
    char buffer[256];
    ssize_t n;
    while ((n = read(reading.get(), buffer, sizeof(buffer))) > 0) text.append(buffer, n);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    std::istringstream fields(text);
    return static_cast<bool>(fields >> run->wallNs >> run->clientCpuNs >> run->workNs >>
                             run->peerCpuNs >> run->sleeps >> run->calls) &&
           run->calls > 0;
}

std::string loadAverage() {
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// The service's serving threads: one for each calling thread, as the bare
// peer has one for each socket, and one more that watches the connections
// while the others wait on theirs (a serving thread keeps a connection only
// while another watches the rest); the service's default of 4 at least.
size_t serviceThreads() {
    return std::max<size_t>(4, gThreads + 1);
}

// Starts a service, and waits until it answers.
pid_t startService(const std::string& self, const std::string& service, const char* instance,
                   bool spins) {
    std::vector<std::string> args = {
            service,       "--instance", instance, "--threads", std::to_string(serviceThreads()),
            "--log-level", "warn"};
    if (!spins) {
        args.push_back("--receive-spin");
        args.push_back("off");
    }
    const pid_t pid = spawn(args, nullptr, -1);
    Run probe;
    // The probe's getService waits for the service to appear.
    if (!runClient(self, instance, pid, 0, nullptr, &probe)) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}

std::vector<int64_t> parsePacings(const std::string& text) {
    std::vector<int64_t> pacings;
    std::stringstream list(text);
    std::string item;
    while (std::getline(list, item, ',')) pacings.push_back(std::stoll(item) * 1000);
    return pacings;
}

struct Figures {
    std::vector<double> ratios[8];
    std::vector<double> wall[kSideCount], cpu[kSideCount], total[kSideCount], peer[kSideCount],
            sleeps[kSideCount];
};

void print(int64_t pacingNs, Figures& f) {
    std::printf("pacing %lld us (%zu rounds):\n", static_cast<long long>(pacingNs / 1000),
                f.ratios[0].size());
    for (int side = 0; side < kSideCount; ++side) {
        std::printf(
                "  %-14s %8.2f us/call  CPU %7.2f us/call (service %6.2f, with the work "
                "%7.2f)  %.2f sleeps/call\n",
                kSideNames[side], median(f.wall[side]), median(f.cpu[side]), median(f.peer[side]),
                median(f.total[side]), median(f.sleeps[side]));
    }
    std::printf(
            "  CPU on/off %.3f (with the work %.3f, service alone %.3f)   "
            "CPU on/bare %.3f   time off/on %.3f   time on/bare %.3f\n"
            "  spin on / bare spinning: time %.3f, CPU %.3f\n",
            median(f.ratios[0]), median(f.ratios[1]), median(f.ratios[2]), median(f.ratios[3]),
            median(f.ratios[4]), median(f.ratios[5]), median(f.ratios[6]), median(f.ratios[7]));
}

int benchMain(const std::string& self, const std::string& service, size_t rounds,
              const std::vector<int64_t>& pacings) {
    const pid_t spinning = startService(self, service, kSpinInstance, true);
    const pid_t still = startService(self, service, kNoSpinInstance, false);
    if (spinning < 0 || still < 0) {
        std::fprintf(stderr, "spin bench: the services did not start\n");
        return 1;
    }
    std::printf(
            "spin bench: %zu rounds, sides rotated, %zu calling thread(s), %zu serving "
            "thread(s); load before: %s\n",
            rounds, gThreads, serviceThreads(), loadAverage().c_str());
    std::vector<Figures> figures(pacings.size());
    int status = 0;
    for (size_t round = 0; round < rounds && status == 0; ++round) {
        for (size_t p = 0; p < pacings.size() && status == 0; ++p) {
            Run runs[kSideCount];
            for (int k = 0; k < kSideCount; ++k) {
                const int side = static_cast<int>((round + k) % kSideCount);
                const pid_t service = side == kSpinOn ? spinning : side == kSpinOff ? still : 0;
                const bool ok = runClient(self, kSideInstances[side], service, pacings[p],
                                          side == kSpinOff ? "0" : nullptr, &runs[side]);
                if (!ok) status = 1;
            }
            if (status != 0) break;
            Figures& f = figures[p];
            for (int side = 0; side < kSideCount; ++side) {
                f.wall[side].push_back(runs[side].wallPerCall() / 1000);
                f.cpu[side].push_back(runs[side].transportCpuPerCall() / 1000);
                f.total[side].push_back(runs[side].totalCpuPerCall() / 1000);
                f.peer[side].push_back(runs[side].peerCpuPerCall() / 1000);
                f.sleeps[side].push_back(runs[side].sleepsPerCall());
            }
            const Run &on = runs[kSpinOn], &off = runs[kSpinOff], &bare = runs[kBare];
            f.ratios[0].push_back(on.transportCpuPerCall() / off.transportCpuPerCall());
            f.ratios[1].push_back(on.totalCpuPerCall() / off.totalCpuPerCall());
            f.ratios[2].push_back(on.peerCpuPerCall() / off.peerCpuPerCall());
            f.ratios[3].push_back(on.transportCpuPerCall() / bare.transportCpuPerCall());
            f.ratios[4].push_back(off.wallPerCall() / on.wallPerCall());
            f.ratios[5].push_back(on.wallPerCall() / bare.wallPerCall());
            const Run& floor = runs[kBareSpinning];
            f.ratios[6].push_back(on.wallPerCall() / floor.wallPerCall());
            f.ratios[7].push_back(on.transportCpuPerCall() / floor.transportCpuPerCall());
        }
    }
    if (status != 0) std::fprintf(stderr, "spin bench: a run failed\n");
    for (size_t p = 0; p < pacings.size(); ++p) {
        if (!figures[p].ratios[0].empty()) print(pacings[p], figures[p]);
    }
    std::printf("load after: %s\n", loadAverage().c_str());
    kill(spinning, SIGTERM);
    kill(still, SIGTERM);
    waitpid(spinning, nullptr, 0);
    waitpid(still, nullptr, 0);
    return status;
}

}  // namespace
}  // namespace zylvndhal::bench

int main(int argc, char** argv) {
    using namespace zylvndhal::bench;
    const std::string self = "/proc/self/exe";
    if (argc == 6 && std::strcmp(argv[1], "--client") == 0) {
        return clientMain(argv[2], static_cast<pid_t>(std::atoi(argv[3])), std::atoll(argv[4]),
                          std::strtoul(argv[5], nullptr, 10));
    }
    std::string service;
    size_t rounds = 7;
    std::string pacings = "0,10,25,40,100,1000";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::printf(
                    "usage: %s --service PATH [--rounds N] [--pacings US,US...]\n"
                    "  the client's work between calls, in us (default %s); %zu rounds "
                    "by default\n",
                    argv[0], pacings.c_str(), rounds);
            return 0;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "spin bench: %s needs a value\n", arg.c_str());
            return 2;
        }
        if (arg == "--service") {
            service = argv[++i];
        } else if (arg == "--rounds") {
            rounds = std::strtoul(argv[++i], nullptr, 10);
        } else if (arg == "--threads") {
            gThreads = std::strtoul(argv[++i], nullptr, 10);
        } else if (arg == "--pacings") {
            pacings = argv[++i];
        } else {
            std::fprintf(stderr, "spin bench: unknown option %s\n", arg.c_str());
            return 2;
        }
    }
    if (service.empty() || rounds == 0 || gThreads == 0 || gThreads > 32) {
        std::fprintf(stderr,
                     "spin bench: --service PATH is needed, --rounds from 1 and "
                     "--threads from 1 to 32\n");
        return 2;
    }
    return benchMain(self, service, rounds, parsePacings(pacings));
}
