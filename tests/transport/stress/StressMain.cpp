// zylvndhal-stress: N client processes, each making M mixed calls of all
// seven methods through the transport, every answer and every file checked;
// the service's open descriptors and resident memory before and after.
// Run it inside the device sandbox beside the service (tools/stress does).
#include <android/log.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/IZylvndhal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "ServiceStats.h"
#include "StressClient.h"
#include "StressTally.h"

namespace {

using ::android::sp;
using ::android::hardware::hidl_string;
using ::vendor::tevo::hardware::zylvndhal::V1_0::IZylvndhal;
using namespace zylstress;

constexpr int kWrongAnswer = 1;
constexpr int kBadArguments = 2;
constexpr int kNoService = 3;
constexpr char kSpool[] = "/data/vendor/pomu/shared/1503/nwstats.tmp";

const char kUsage[] =
        "usage: zylvndhal-stress [--processes N] [--calls M]\n"
        "  N client processes (default 4, at most 256), each making M mixed calls\n"
        "  (default 200) of all seven methods on the service instance \"default\";\n"
        "  every answer and every file a call wrote is checked.\n"
        "exit status: 0 every answer right, 1 a wrong answer or a client that did not\n"
        "finish, 2 bad arguments, 3 no service\n";

struct Options {
    long processes = 4;
    long calls = 200;
};

bool parseCount(const char* text, long max, long* value) {
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an older error would look
    // like a bad number.
    errno = 0;
    const long parsed = std::strtol(text, &end, 10);
    // Refuses empty text, trailing characters as in "12x", overflow and values outside 1 to max;
    // *value then keeps its default.
    if (errno != 0 || end == text || *end != '\0' || parsed < 1 || parsed > max) return false;
    *value = parsed;
    return true;
}

// 0 to go on, else the exit status.
int parseOptions(int argc, char** argv, Options* options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            // Stands for help shown: 0 already means go on, so main turns this negative value into
            // exit status 0.
            return -1;
        }
        long* target = arg == "--processes" ? &options->processes
                       : arg == "--calls"   ? &options->calls
                                            : nullptr;
        const long max = arg == "--processes" ? 256 : 100000000;
        // The order of the tests matters: argv[++i] is reached only for a known option with an
        // argument after it.
        if (target == nullptr || i + 1 >= argc || !parseCount(argv[++i], max, target)) {
            std::fprintf(stderr, "zylvndhal-stress: bad argument %s\n%s", arg.c_str(), kUsage);
            return kBadArguments;
        }
    }
    return 0;
}

// True says only that the transport worked; the answer itself is not judged.
bool query(const sp<IZylvndhal>& service, const char* keyword, int32_t* len, std::string* text) {
    return service
            ->get_vnd_data(keyword,
                           [&](int32_t l, const hidl_string& d) {
                               *len = l;
                               *text = d;
                           })
            .isOk();
}

pid_t servicePid(const sp<IZylvndhal>& service) {
    pid_t pid = -1;
    // If the call fails, pid stays -1 and processCost answers -1 for both figures. Calling isOk
    // marks the Return as checked, since hidl aborts when a failed one is dropped unchecked.
    service->getDebugInfo([&pid](const auto& info) { pid = info.pid; }).isOk();
    return pid;
}

// The service closes a client's connections once it sees them go.
ProcessCost settledCost(pid_t pid, long fdsBefore) {
    ProcessCost cost = processCost(pid);
    // Waits at most 50 times 100 ms, about five seconds, and then returns the last reading even if
    // it is still higher. A count of -1 ends the wait at once.
    for (int i = 0; i < 50 && cost.fds > fdsBefore; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        cost = processCost(pid);
    }
    return cost;
}

// The spool holds the whole payload of one record some client sent.
std::string checkSpool() {
    std::ifstream in(kSpool, std::ios::binary);
    // A spool that cannot be opened is not held against the run; an empty answer means no
    // complaint.
    if (!in) return "";
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int process = 0;
    unsigned long long serial = 0;
    size_t length = 0;
    int opening = 0;
    // %n is not part of sscanf's result, hence 3, and opening stays 0 unless the "|" was matched.
    // "NS p=3 n=7 L=40|" sets opening to 16, and exactly 24 x must follow to make the 40 bytes.
    if (std::sscanf(text.c_str(), "NS p=%d n=%llu L=%zu|%n", &process, &serial, &length,
                    &opening) != 3 ||
        opening == 0 || text.size() != length ||
        text.find_first_not_of('x', static_cast<size_t>(opening)) != std::string::npos) {
        return std::string(kSpool) + " holds " + std::to_string(text.size()) +
               " bytes that are no whole record's payload";
    }
    return "";
}

void printCost(const char* when, const ProcessCost& cost) {
    std::printf("service %s: %ld open fds, VmRSS %.1f MiB\n", when, cost.fds,
                static_cast<double>(cost.rssKiB) / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (const int status = parseOptions(argc, argv, &options); status != 0) {
        return status < 0 ? 0 : status;
    }
    // The transport's notes would drown the summary.
    __android_log_set_minimum_priority(ANDROID_LOG_WARN);
    sp<IZylvndhal> service = IZylvndhal::getService("default");
    if (service == nullptr) {
        std::fputs("zylvndhal-stress: no service \"default\" (start it first)\n", stderr);
        return kNoService;
    }
    Reference reference;
    // These answers become the reference before any fork, so the clients all inherit the same one.
    // The run's folder is made here too, because each client puts its own folder beneath it.
    if (!query(service, "BUILDID", &reference.buildIdLength, &reference.buildId) ||
        !query(service, "ZYLTR_VERSION", &reference.versionLength, &reference.version) ||
        service->update_vendor_dropbox(kStressDir, true).withDefault(-1) != 0) {
        std::fputs("zylvndhal-stress: the service does not answer its first calls\n", stderr);
        return kNoService;
    }
    const pid_t pid = servicePid(service);
    const ProcessCost before = processCost(pid);
    printCost("before", before);

    const size_t processes = static_cast<size_t>(options.processes);
    const size_t bytes = sizeof(SharedState) + processes * sizeof(ClientTally);
    // Shared anonymous pages stay common to parent and children after fork, so the parent can read
    // what the clients count. They start zeroed, and the tallies rely on that, as no constructor
    // runs for them.
    void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        std::perror("zylvndhal-stress: mmap");
        return kWrongAnswer;
    }
    auto* shared = new (mapped) SharedState();
    // The slots follow SharedState directly, one per process, indexed like the clients.
    auto* tallies =
            reinterpret_cast<ClientTally*>(static_cast<char*>(mapped) + sizeof(SharedState));

    const auto start = std::chrono::steady_clock::now();
    std::vector<pid_t> clients;
    for (size_t p = 0; p < processes; ++p) {
        // Empties the stdio buffers so that a child does not inherit pending text and print it a
        // second time.
        std::fflush(nullptr);
        const pid_t child = fork();
        if (child == 0) {
            StressClient(static_cast<int>(p), reference, shared, &tallies[p])
                    .run(static_cast<uint64_t>(options.calls));
            // Ends the child without running the exit handlers and stdio flushes it inherited from
            // the parent.
            _exit(0);
        }
        if (child < 0) {
            std::perror("zylvndhal-stress: fork");
            // The clients already started are still waited for and reported; the shortfall in
            // clients.size() then fails the run.
            break;
        }
        clients.push_back(child);
    }
    int crashed = 0;
    // The tallies are plain memory without locks, so they are read only after the children have
    // ended.
    for (pid_t child : clients) {
        int status = 0;
        // Retries when a signal interrupted the wait, as status would not be filled in.
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        // Counts a child killed by a signal or ending with a nonzero status. Wrong answers do not
        // show here, because the child exits with 0 after them too.
        crashed += !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    uint64_t calls[kKindCount] = {};
    uint64_t wrongByKind[kKindCount] = {};
    uint64_t wrong = 0, displaced = 0, unfinished = 0;
    for (size_t p = 0; p < processes; ++p) {
        for (size_t k = 0; k < kKindCount; ++k) {
            calls[k] += tallies[p].calls[k];
            wrongByKind[k] += tallies[p].wrongByKind[k];
        }
        wrong += tallies[p].wrong;
        displaced += tallies[p].displacedReads;
        // A client that gave up early in run still exits with 0, so only this flag reveals it.
        // Slots of clients that were never forked count as well.
        unfinished += !tallies[p].finished;
    }
    uint64_t total = 0;
    std::printf("%zu processes x %ld calls in %.1f s\n", processes, options.calls, seconds);
    std::printf("  %-36s %10s %8s\n", "calls", "made", "wrong");
    for (size_t k = 0; k < kKindCount; ++k) {
        std::printf("  %-36s %10llu %8llu\n", kKindNames[k],
                    static_cast<unsigned long long>(calls[k]),
                    static_cast<unsigned long long>(wrongByKind[k]));
        total += calls[k];
    }
    std::printf("  %-36s %10llu (%.0f calls/s)\n", "all", static_cast<unsigned long long>(total),
                static_cast<double>(total) / seconds);
    std::printf("request_read answered false after another process configured: %llu\n",
                static_cast<unsigned long long>(displaced));
    const std::string spool = checkSpool();
    printCost("after", settledCost(pid, before.fds));

    // The first reason of each client, then the others, at most kShownReasons.
    constexpr size_t kShownReasons = 16;
    size_t shown = 0;
    for (uint32_t r = 0; r < kKeptReasons; ++r) {
        for (size_t p = 0; p < processes; ++p) {
            if (r >= tallies[p].reasonCount) continue;
            if (shown < kShownReasons) {
                std::printf("WRONG %s\n", tallies[p].reasons[r]);
                ++shown;
            }
        }
    }
    // With 30 wrong answers and 16 reasons printed, this reports 14 more. It also covers answers
    // whose text was not kept.
    if (wrong > shown) {
        std::printf("(%llu more wrong answers)\n", static_cast<unsigned long long>(wrong - shown));
    }
    if (!spool.empty()) std::printf("WRONG %s\n", spool.c_str());
    // Growth in descriptors or memory is printed above but does not fail the run.
    const bool failed = wrong != 0 || unfinished != 0 || crashed != 0 || !spool.empty() ||
                        clients.size() != processes;
    // A bad spool adds one to the printed number of wrong answers, though no client tallied it.
    std::printf("%s: %llu wrong answers, %llu clients did not finish, %d ended abnormally\n",
                failed ? "FAILED" : "ok", static_cast<unsigned long long>(wrong + !spool.empty()),
                static_cast<unsigned long long>(unfinished), crashed);
    return failed ? kWrongAnswer : 0;
}
