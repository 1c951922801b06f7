// What an ordinary client of a running service waits for while peers try to
// take what everyone needs: replies it never reads, large frames announced
// and never sent, large frames trickled slowly. Each attack runs in a
// process of its own against the service named by HIDL_SOCKET_DIR and
// ZYLVNDHAL_BENCH_INSTANCE (default "default"); bench/fair-shares starts a
// service with default options in the sandbox and runs this beside it.
//
// usage: zylvndhal_fair_share_attacks [--seconds N] [--attack NAME] [--service-pid PID]
//                                     [--log FILE]
//   --seconds N        how long the victim measures under each slow attack (default 20)
//   --attack NAME      frames (default: the attacks on the frame budget); flood:
//                      connect, send 10 bytes, close, as fast as 4 threads of uid
//                      4321 can, 5 s, while uid 0 connects and pings every 20 ms;
//                      mapped / mapped-uids: 1008 connections of 1 / 4 uids send one
//                      64 MiB vector in one memfd, then stay inside a frame; fds:
//                      1008 connections of another uid each hold a frame with 16 fds
//                      and connect again when cut, while a client writes 4 times
//   --service-pid PID  the service process, whose CPU time the flood reports
//   --log FILE         the service's log, whose lines per second the flood reports
#include <android-base/unique_fd.h>
#include <dirent.h>
#include <fcntl.h>
#include <hidl/SocketTransport.h>
#include <hidl/TransportLimits.h>
#include <hidl/transport/FrameIo.h>
#include <hidl/transport/Wire.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/DefaultInstance.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchService.h"
#include "RawPeer.h"

namespace {

using ::android::base::unique_fd;
using zylvndhal::bench::benchService;
namespace wire = ::android::hardware::details;
using Clock = std::chrono::steady_clock;

std::string socketPath() {
    const char* dir = std::getenv("HIDL_SOCKET_DIR");
    const char* instance = std::getenv("ZYLVNDHAL_BENCH_INSTANCE");
    return std::string(dir != nullptr && *dir != '\0' ? dir : wire::kDefaultSocketDir) +
           "/vendor.tevo.hardware.zylvndhal@1.0::IZylvndhal-" +
           (instance != nullptr ? instance
                                : ::vendor::tevo::hardware::zylvndhal::V1_0::kDefaultInstance);
}

// An attacking process: ready once its attack holds, killed at the end.
class Attacker {
  public:
    explicit Attacker(const std::function<void()>& attack) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        unique_fd ready(fds[0]), tell(fds[1]);
        mPid = fork();
        if (mPid == 0) {
            ready.reset();
            attack();
            const char done = 1;
            (void)!write(tell.get(), &done, 1);
            for (;;) pause();
        }
        tell.reset();
        pollfd readable = {ready.get(), POLLIN, 0};
        poll(&readable, 1, 60000);
    }
    ~Attacker() {
        if (mPid <= 0) return;
        kill(mPid, SIGKILL);
        waitpid(mPid, nullptr, 0);
    }

  private:
    pid_t mPid = -1;
};

double medianOf(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Pings, one after another, for seconds.
std::vector<double> pings(double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    std::vector<double> times;
    while (Clock::now() < end) {
        const auto start = Clock::now();
        if (!benchService()->ping().isOk()) std::printf("  a ping failed\n");
        times.push_back(msSince(start));
    }
    return times;
}

// 1 MiB writes, one after another, for seconds.
std::vector<double> writes(double seconds) {
    const std::vector<uint8_t> bytes(size_t{1} << 20, 0x5a);
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    std::vector<double> times;
    int failed = 0;
    while (Clock::now() < end) {
        const auto start = Clock::now();
        auto written = benchService()->write_data_to_vendor_dropbox(
                std::string(zylvndhal::bench::kBenchDir) + "/victim.bin", bytes, bytes.size());
        if (!written.isOk() || !written) ++failed;
        times.push_back(msSince(start));
    }
    if (failed != 0) std::printf("  %d writes failed\n", failed);
    return times;
}

void report(const char* what, const std::vector<double>& times) {
    std::printf("%-58s median %9.3f ms  max %9.3f ms  (%zu calls)\n", what, medianOf(times),
                times.empty() ? 0 : *std::max_element(times.begin(), times.end()), times.size());
}

void unreadPipelinedPings(const std::string& path, int count) {
    static std::vector<unique_fd> held;
    for (int i = 0; i < count; ++i) held.push_back(zyltest::connectTo(path));
    zyltest::pipelinePingsUntilFull(held);
}

void parkedHeaders(const std::string& path, int count) {
    static std::vector<unique_fd> held;
    for (int i = 0; i < count; ++i) {
        held.push_back(zyltest::connectTo(path));
        zyltest::sendHeader(held.back().get(), 2, wire::kMaxBlobBytes, 0);
    }
}

// Three frames of 64 MiB and one of 48, at bytesPerSecond in all.
void trickledLargeFrames(const std::string& path, uint64_t bytesPerSecond) {
    static std::vector<unique_fd> held;
    const uint32_t sizes[] = {64u << 20, 64u << 20, 64u << 20, 48u << 20};
    for (uint32_t size : sizes) {
        held.push_back(zyltest::connectTo(path));
        zyltest::sendHeader(held.back().get(), 2, size, 0);
    }
    std::thread([bytesPerSecond] {
        constexpr int kTicksPerSecond = 10;
        const std::vector<uint8_t> chunk(bytesPerSecond / kTicksPerSecond / held.size(), 0);
        for (;;) {
            for (const unique_fd& fd : held) {
                if (fd >= 0)
                    send(fd.get(), chunk.data(), chunk.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1000 / kTicksPerSecond));
        }
    }).detach();
}

// The service's user and system CPU time so far, in seconds; 0 when unknown.
double cpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t end = text.rfind(')');
    if (pid <= 0 || end == std::string::npos) return 0;
    unsigned long long user = 0, system = 0;
    // After the command: state and eleven more fields, then utime and stime.
    if (std::sscanf(text.c_str() + end + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu",
                    &user, &system) != 2) {
        return 0;
    }
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

size_t linesIn(const std::string& log) {
    if (log.empty()) return 0;
    std::ifstream in(log);
    size_t lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    return lines;
}

// Connect, send 10 bytes, close, as fast as 4 threads can, for seconds;
// returns how many connections were made.
uint64_t floodConnections(const std::string& path, double seconds) {
    constexpr int kThreads = 4;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    std::atomic<uint64_t> made{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&] {
            const char bytes[10] = {};
            while (Clock::now() < end) {
                unique_fd fd = zyltest::connectTo(path);
                if (fd < 0) continue;
                (void)send(fd.get(), bytes, sizeof(bytes), MSG_NOSIGNAL);
                made.fetch_add(1, std::memory_order_relaxed);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    return made.load();
}

// A new connection and a ping on it, as another uid's client makes them; ms, or -1 when failed.
double connectAndPing(const std::string& path) {
    const auto start = Clock::now();
    unique_fd fd = zyltest::connectTo(path);
    wire::IoError error;
    wire::Frame reply;
    if (fd < 0 || !wire::writeFrame(fd.get(), wire::kPingCode, wire::WireWriter(), &error) ||
        wire::readFrame(fd.get(), &reply, &error) != wire::ReadOutcome::kFrame ||
        reply.code != wire::kReplyCode) {
        return -1;
    }
    return msSince(start);
}

// The flood comes from another uid (4321) than the victim's connect and ping.
void flood(const std::string& path, double seconds, pid_t service, const std::string& log) {
    constexpr uid_t kFloodUid = 4321;
    std::vector<double> idle;
    for (int i = 0; i < 20; ++i) idle.push_back(connectAndPing(path));
    const size_t linesBefore = linesIn(log);
    const double cpuBefore = cpuSeconds(service);
    const auto start = Clock::now();
    int counted[2];
    if (pipe2(counted, O_CLOEXEC) != 0) return;
    unique_fd countRead(counted[0]), countWrite(counted[1]);
    const pid_t flooder = fork();
    if (flooder == 0) {
        // Group root stays, for the socket's mode.
        if (setuid(kFloodUid) != 0) _exit(1);
        const uint64_t made = floodConnections(path, seconds);
        (void)!write(countWrite.get(), &made, sizeof(made));
        _exit(0);
    }
    countWrite.reset();
    // The flood's first moments pass, then another uid connects and pings now and then.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::vector<double> during;
    int failed = 0;
    const auto end = start + std::chrono::duration<double>(seconds - 0.5);
    while (Clock::now() < end) {
        const double ms = connectAndPing(path);
        if (ms < 0) {
            ++failed;
        } else {
            during.push_back(ms);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    uint64_t made = 0;
    (void)!read(countRead.get(), &made, sizeof(made));
    waitpid(flooder, nullptr, 0);
    const double elapsed = msSince(start) / 1000;
    const double cpu = cpuSeconds(service) - cpuBefore;
    // Lines the service writes about what it was sent arrive a moment later.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const size_t lines = linesIn(log) - linesBefore;
    const double connections = std::max<double>(static_cast<double>(made), 1);
    std::printf(
            "flood: %.0f connections/s for %.1f s; service CPU %.0f %% of one core, %.1f us per "
            "connection; %.0f log lines/s (%zu)\n",
            static_cast<double>(made) / elapsed, elapsed, 100 * cpu / elapsed,
            1e6 * cpu / connections, static_cast<double>(lines) / elapsed, lines);
    report("another uid's connect + ping, idle", idle);
    report("another uid's connect + ping, during the flood", during);
    if (failed != 0) std::printf("  %d connects + pings of another uid failed\n", failed);
}

// The service's figures a held mapping shows in.
void reportMemory(const char* when, pid_t service) {
    if (service <= 0) return;
    const std::string dir = "/proc/" + std::to_string(service);
    std::ifstream status(dir + "/status");
    std::string figures;
    for (std::string line; std::getline(status, line);) {
        for (const char* name : {"VmRSS:", "RssShmem:", "VmPTE:"}) {
            if (line.rfind(name, 0) != 0) continue;
            std::string value = line.substr(std::strlen(name));
            value.erase(0, value.find_first_not_of(" \t"));
            figures += std::string(" ") + name + " " + value;
        }
    }
    std::ifstream score(dir + "/oom_score");
    std::string oomScore;
    std::getline(score, oomScore);
    std::printf("%-36s%s  oom_score %s\n", when, figures.c_str(), oomScore.c_str());
}

// A write of a 64 MiB vector in a memfd that the service maps and then
// refuses (its length argument is wrong): the connection stays open.
const wire::WireWriter& longVectorCall() {
    static const wire::WireWriter* payload = [] {
        auto* writer = new wire::WireWriter;
        ::android::hardware::hidl_vec<uint8_t> bytes;
        bytes.resize(wire::kMaxBlobBytes);
        std::memset(bytes.data(), 0x5a, bytes.size());
        writer->writeString(std::string(zylvndhal::bench::kBenchDir) + "/mapped.bin");
        writer->writeByteVector(bytes);
        writer->writeUint32(1);
        return writer;
    }();
    return *payload;
}

// Each connection sends the long vector, then keeps inside a frame: half a
// ping header at once, then the rest of it and half the next every 3 s.
void heldMappings(const std::string& path, int count, uid_t uid) {
    // Group root stays, for the socket's mode.
    if (uid != 0 && setuid(uid) != 0) {
        std::perror("setuid");
        return;
    }
    static std::vector<unique_fd> held;
    wire::FrameHeader ping;
    ping.code = wire::kPingCode;
    uint8_t twoHalves[sizeof(ping)];
    std::memcpy(twoHalves, reinterpret_cast<const uint8_t*>(&ping) + sizeof(ping) / 2,
                sizeof(ping) / 2);
    std::memcpy(twoHalves + sizeof(ping) / 2, &ping, sizeof(ping) / 2);
    for (int i = 0; i < count; ++i) {
        unique_fd fd = zyltest::connectTo(path);
        wire::IoError error;
        if (fd < 0 || !wire::writeFrame(fd.get(), 2, longVectorCall(), &error)) break;
        zyltest::sendAll(fd.get(), &ping, sizeof(ping) / 2);
        held.push_back(std::move(fd));
    }
    for (const unique_fd& fd : held) {
        wire::Frame reply;
        wire::IoError error;
        wire::readFrame(fd.get(), &reply, &error);
    }
    std::thread([twoHalves] {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::seconds(3));
            for (const unique_fd& fd : held) {
                send(fd.get(), twoHalves, sizeof(twoHalves), MSG_DONTWAIT | MSG_NOSIGNAL);
                uint8_t drain[4096];
                while (recv(fd.get(), drain, sizeof(drain), MSG_DONTWAIT) > 0) {
                }
            }
        }
    }).detach();
}

// connections in all, from processes of at most 63, spread over uids.
void mappedAttack(const std::string& path, int connections, int uids, pid_t service,
                  double seconds) {
    constexpr int kPerProcess = 63;
    longVectorCall();
    reportMemory("service idle:", service);
    std::vector<std::unique_ptr<Attacker>> attackers;
    const auto start = Clock::now();
    const int perUid = connections / uids;
    for (int u = 0; u < uids; ++u) {
        const uid_t uid = uids == 1 ? 0 : static_cast<uid_t>(10001 + u);
        for (int made = 0; made < perUid; made += kPerProcess) {
            const int count = std::min(kPerProcess, perUid - made);
            attackers.push_back(std::make_unique<Attacker>(
                    [&path, count, uid] { heldMappings(path, count, uid); }));
        }
    }
    std::printf("%d connections of %d uid(s) sent the 64 MiB vector in %.1f s\n", perUid * uids,
                uids, msSince(start) / 1000);
    reportMemory("service, the attack holding:", service);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    reportMemory("service, the attack holding later:", service);
    report("victim 1 MiB write, the attack holding", writes(2));
}

// Sends the header of a frame announcing the most fds a frame carries, then
// one byte with them: the frame holds its fds until its deadline.
bool frameHoldingFds(int fd, const std::vector<int>& fds) {
    wire::FrameHeader header;
    header.code = wire::kPingCode;
    header.payloadSize = 100;
    header.fdCount = static_cast<uint32_t>(fds.size());
    if (!zyltest::sendAll(fd, &header, sizeof(header))) return false;
    const char byte = 0;
    return zyltest::sendWithFds(fd, &byte, 1, fds);
}

// count connections, each with a frame holding 16 fds, made again as the
// service cuts them.
void heldFds(const std::string& path, int count, uid_t uid) {
    if (setuid(uid) != 0) {
        std::perror("setuid");
        return;
    }
    static std::vector<unique_fd> files;
    static std::vector<int> fds;
    for (uint32_t i = 0; i < wire::kMaxFrameFds; ++i) {
        files.emplace_back(open("/dev/null", O_RDONLY | O_CLOEXEC));
        fds.push_back(files.back().get());
    }
    static std::vector<unique_fd> held(static_cast<size_t>(count));
    for (unique_fd& fd : held) {
        fd = zyltest::connectTo(path);
        if (fd >= 0 && !frameHoldingFds(fd.get(), fds)) fd.reset();
    }
    std::thread([path] {
        for (;;) {
            std::vector<pollfd> watched;
            for (const unique_fd& fd : held) watched.push_back({fd.get(), POLLIN, 0});
            poll(watched.data(), watched.size(), 100);
            for (size_t i = 0; i < held.size(); ++i) {
                if (held[i] >= 0 && watched[i].revents == 0) continue;
                held[i] = zyltest::connectTo(path);
                if (held[i] >= 0 && !frameHoldingFds(held[i].get(), fds)) held[i].reset();
            }
        }
    }).detach();
}

// The service's open descriptors and its soft limit.
std::string descriptorsOf(pid_t service) {
    const std::string dir = "/proc/" + std::to_string(service);
    size_t open = 0;
    if (DIR* fds = opendir((dir + "/fd").c_str())) {
        while (readdir(fds) != nullptr) ++open;
        closedir(fds);
    }
    std::ifstream limits(dir + "/limits");
    std::string soft = "?";
    for (std::string line; std::getline(limits, line);) {
        if (line.rfind("Max open files", 0) == 0) {
            std::istringstream(line.substr(std::strlen("Max open files"))) >> soft;
        }
    }
    return std::to_string(open > 2 ? open - 2 : 0) + " descriptors open of " + soft;
}

// A client's 1 MiB write on a connection of its own, as a proxy sends it
// (the vector in a memfd: a frame with an fd); false unless answered true
// within 12 s.
bool writeOnNewConnection(const std::string& path) {
    unique_fd fd = zyltest::connectTo(path);
    if (fd < 0) return false;
    const timeval patience = {12, 0};
    setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof(patience));
    ::android::hardware::hidl_vec<uint8_t> bytes;
    bytes.resize(size_t{1} << 20);
    std::memset(bytes.data(), 0x5a, bytes.size());
    wire::WireWriter payload;
    payload.writeString(std::string(zylvndhal::bench::kBenchDir) + "/victim.bin");
    payload.writeByteVector(bytes);
    payload.writeUint32(static_cast<uint32_t>(bytes.size()));
    wire::IoError error;
    wire::Frame reply;
    if (!wire::writeFrame(fd.get(), 2, payload, &error) ||
        wire::readFrame(fd.get(), &reply, &error) != wire::ReadOutcome::kFrame) {
        return false;
    }
    wire::WireReader answer(reply);
    ::android::hardware::Status status;
    bool result = false;
    return answer.readStatus(&status) && status.isOk() && answer.readBool(&result) && result;
}

void fdAttack(const std::string& path, pid_t service) {
    constexpr int kProcesses = 16;
    constexpr int kPerProcess = 63;
    std::printf("service idle: %s\n", descriptorsOf(service).c_str());
    std::vector<std::unique_ptr<Attacker>> attackers;
    for (int i = 0; i < kProcesses; ++i) {
        attackers.push_back(
                std::make_unique<Attacker>([&path] { heldFds(path, kPerProcess, 10001); }));
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::printf("%d connections of uid 10001 hold a frame with %u fds each: %s\n",
                kProcesses * kPerProcess, wire::kMaxFrameFds, descriptorsOf(service).c_str());
    int served = 0;
    for (int i = 0; i < 4; ++i) {
        const auto start = Clock::now();
        const bool ok = writeOnNewConnection(path);
        const double ms = msSince(start);
        served += ok && ms < 1000 ? 1 : 0;
        std::printf("  victim: new connection, 1 MiB write %d: %s in %.1f ms\n", i + 1,
                    ok ? "served" : "failed", ms);
    }
    std::printf("victim served %d/4 within 1 s; service: %s\n", served,
                descriptorsOf(service).c_str());
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 20;
    std::string attack = "frames";
    pid_t service = 0;
    std::string log;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--seconds" && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else if (arg == "--attack" && i + 1 < argc) {
            attack = argv[++i];
        } else if (arg == "--service-pid" && i + 1 < argc) {
            service = static_cast<pid_t>(std::atoi(argv[++i]));
        } else if (arg == "--log" && i + 1 < argc) {
            log = argv[++i];
        } else {
            std::fprintf(stderr,
                         "usage: %s [--seconds N] [--attack frames|flood|mapped|mapped-uids|fds] "
                         "[--service-pid PID] "
                         "[--log FILE]\n",
                         argv[0]);
            return arg == "--help" ? 0 : 2;
        }
    }
    if (benchService() == nullptr) {
        std::fprintf(stderr, "no service at %s\n", socketPath().c_str());
        return 3;
    }
    const std::string path = socketPath();
    if (attack == "flood") {
        flood(path, 5, service, log);
        return 0;
    }
    if (attack == "fds") {
        fdAttack(path, service);
        return 0;
    }
    if (attack == "mapped" || attack == "mapped-uids") {
        mappedAttack(path, 1008, attack == "mapped" ? 1 : 4, service, std::min(seconds, 10.0));
        return 0;
    }
    if (attack != "frames") {
        std::fprintf(stderr, "unknown attack %s\n", attack.c_str());
        return 2;
    }
    report("victim ping, idle", pings(2));
    {
        Attacker attack([&] { unreadPipelinedPings(path, 16); });
        // Within the reply deadline, while the attack holds.
        const double heldSeconds = wire::kFrameDeadlineBaseMs / 1000.0 - 1;
        report("victim ping, 16 connections pipeline pings, never read", pings(heldSeconds));
    }
    report("victim 1 MiB write, idle", writes(2));
    {
        Attacker attack([&] { parkedHeaders(path, 4); });
        report("victim 1 MiB write, 4 parked 64 MiB headers", writes(seconds));
    }
    {
        Attacker attack([&] { trickledLargeFrames(path, 5u << 20); });
        report("victim 1 MiB write, 4 large frames trickled at 5 MiB/s", writes(seconds));
    }
    return 0;
}
