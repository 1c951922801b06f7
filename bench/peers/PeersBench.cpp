// zylvndhal_peers_bench: the HAL beside the IPC stacks a client author could
// pick instead, all called from this one process: gRPC over a Unix socket,
// sd-bus peer to peer on a socket pair, Cap'n Proto RPC over a Unix socket
// and a bare request and reply on a Unix socket, blocking and spinning (the
// floor of a round trip). Each peer's server runs in a process of its own,
// answers with the same sizes as the service and stores files with the
// service's file calls, on the file system the service uses. Every side's
// CPU time is this process's and its server's.
#include <android-base/unique_fd.h>
#include <android/log.h>
#include <stdlib.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "BarePeer.h"
#include "CapnpPeer.h"
#include "GrpcPeer.h"
#include "HalPeer.h"
#include "Interleaved.h"
#include "LoadAverage.h"
#include "PeerProcess.h"
#include "PeersTable.h"
#include "Ratios.h"
#include "SdBusPeer.h"

namespace zylvndhal::bench::peers {
namespace {

constexpr char kUsage[] =
        "usage: zylvndhal_peers_bench [--rounds N]\n"
        "       zylvndhal_peers_bench --calls N --side SIDE --figure FIGURE\n"
        "Compares the running service (instance $ZYLVNDHAL_BENCH_INSTANCE, default \"default\")\n"
        "with gRPC, sd-bus, Cap'n Proto and a bare Unix socket, blocking and spinning, whose\n"
        "servers it starts (zylvndhal_peer_server, beside it). Every figure times every side\n"
        "in each round and takes its CPU time (this process's and the side's server's), the\n"
        "order rotated from round to round; a ratio is the median of the per-round ratios.\n"
        "Run it in the device sandbox beside the service, as tools/bench --peers does.\n"
        "  --rounds N   rounds per figure (default 31)\n"
        "  --calls N    instead of the table, N calls (per thread for \"threads\") of one\n"
        "               figure on one side, their time and CPU time, for a profiler to\n"
        "               watch; SIDE is hal, grpc, sdbus, capnp, bare or bare-spinning,\n"
        "               FIGURE ping, version, property, vector or threads\n"
        "  --help       this text\n";

constexpr char kVersionQuery[] = "ZYLTR_VERSION";
constexpr size_t kThreads = 8;
constexpr size_t kVectorBytes = 16u << 20;
// The HAL should be no slower than any peer, and clearly faster than sd-bus
// and the bare sockets at storing the byte vector; a small call within 1.2 of
// the spinning bare socket, the floor of a round trip.
constexpr double kTarget = 1.0;
constexpr double kVectorTarget = 0.85;
constexpr double kFloorTarget = 1.2;
constexpr char kSpinningBare[] = "bare spinning";

struct Figure {
    /** How --figure names it. */
    std::string key;
    std::string label;
    size_t threads = 1;
    double secondsPerSide = 0.02;
    std::function<Side(Peer&)> side;
    /** The target against a peer of this name, when it is not kTarget. */
    std::vector<std::pair<std::string, double>> targets;
};

struct Options {
    size_t rounds = 31;
    /** Non-zero: one side's calls of one figure, no table. */
    size_t calls = 0;
    std::string side;
    std::string figure;
};

// How --side names each side, in the order the sides are made.
const std::vector<std::string> kSideKeys = {"hal",   "grpc", "sdbus",
                                            "capnp", "bare", "bare-spinning"};

// Takes a whole decimal number from 1 to limit and leaves *value alone otherwise. "12x" fails
// because parsing stops at the x, empty text because it parses as 0, and "-5" because strtoul
// wraps it to a huge number above the limit. A number too large for the type comes back as the
// largest one and fails the same way.
bool count(const char* text, size_t limit, size_t* value) {
    char* end = nullptr;
    const unsigned long parsed = std::strtoul(text, &end, 10);
    if (*end != '\0' || parsed == 0 || parsed > limit) return false;
    *value = parsed;
    return true;
}

// Fills options over their defaults; false means the reason is already on stderr and main ends
// with status 2. --help ends the process here with status 0, before any service or server is
// needed.
bool parse(int argc, char** argv, Options* options) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        }
        // An option that stands last without its value fails every test below and is reported as
        // unknown.
        const bool valued = i + 1 < argc;
        if (argument == "--rounds" && valued) {
            if (!count(argv[++i], 10000, &options->rounds)) {
                std::fprintf(stderr, "peers bench: --rounds needs a number from 1 to 10000\n");
                return false;
            }
            continue;
        }
        if (argument == "--calls" && valued) {
            if (!count(argv[++i], 100000000, &options->calls)) {
                std::fprintf(stderr, "peers bench: --calls needs a number from 1\n");
                return false;
            }
            continue;
        }
        if ((argument == "--side" || argument == "--figure") && valued) {
            (argument == "--side" ? options->side : options->figure) = argv[++i];
            continue;
        }
        std::fprintf(stderr, "peers bench: unknown option %s\n%s", argument.c_str(), kUsage);
        return false;
    }
    const bool calls = options->calls != 0;
    // Each comparison asks whether one option is given without the other. "--calls 5 --side hal"
    // passes the first test but fails the second, as figure is empty while calls is not 0. With
    // none of the three given, both tests pass and the table is made.
    if (calls != !options->side.empty() || calls != !options->figure.empty()) {
        std::fprintf(stderr, "peers bench: --calls, --side and --figure go together\n");
        return false;
    }
    return true;
}

std::vector<Figure> figures(size_t versionBytes, const std::string& bytes) {
    const std::string propertyPath = std::string(kBenchDir) + "/prop";
    const std::string vectorPath = std::string(kBenchDir) + "/vector.bin";
    std::vector<Figure> all;
    all.push_back({"ping",
                   "ping()",
                   1,
                   0.02,
                   [](Peer& peer) { return repeated(peer.ping()); },
                   {{kSpinningBare, kFloorTarget}}});
    all.push_back({"version",
                   "get_vnd_data(\"ZYLTR_VERSION\")",
                   1,
                   0.02,
                   [versionBytes](Peer& peer) {
                       return repeated(peer.getVndData(kVersionQuery, versionBytes));
                   },
                   {{kSpinningBare, kFloorTarget}}});
    all.push_back(
            {"property",
             "update_property (the same file calls)",
             1,
             0.02,
             [propertyPath](Peer& peer) { return repeated(peer.updateProperty(propertyPath, 7)); },
             {}});
    all.push_back({"vector",
                   "16 MiB byte vector, stored",
                   1,
                   0.05,
                   [vectorPath, &bytes](Peer& peer) {
                       return repeated(peer.writeData(vectorPath, bytes));
                   },
                   {{"sd-bus", kVectorTarget},
                    {"bare AF_UNIX", kVectorTarget},
                    {kSpinningBare, kVectorTarget}}});
    all.push_back({"threads",
                   "8 threads on one proxy, time per call",
                   kThreads,
                   0.02,
                   [versionBytes](Peer& peer) {
                       return onThreads(kThreads, peer.getVndDataOnThreads(kVersionQuery,
                                                                           versionBytes, kThreads));
                   },
                   {}});
    return all;
}

double targetFor(const Figure& figure, const std::string& peer) {
    for (const auto& [name, target] : figure.targets) {
        if (name == peer) return target;
    }
    return kTarget;
}

// The servers of the peers and this process's clients of them, the HAL
// first; the clients go before their servers.
struct Contenders {
    std::vector<std::unique_ptr<PeerProcess>> servers;
    std::vector<std::unique_ptr<Peer>> sides;
    /** Per side, in their order, the process that serves it. */
    std::vector<pid_t> serverPids;

    Side timed(const Figure& figure, size_t side) const {
        return figure.side(*sides[side]).servedBy(serverPids[side]);
    }
};

bool measure(const Figure& figure, const Contenders& contenders, size_t rounds, FigureLine* line,
             std::string* error) {
    const auto& sides = contenders.sides;
    std::vector<Side> timed;
    for (size_t side = 0; side < sides.size(); ++side)
        timed.push_back(contenders.timed(figure, side));
    line->load = loadAverage().one;
    RoundSettings settings;
    settings.rounds = rounds;
    settings.order = RoundOrder::kRotated;
    settings.secondsPerSide = figure.secondsPerSide;
    RoundTimes times;
    if (!runInterleaved(timed, std::vector<size_t>(timed.size(), figure.threads), settings, &times,
                        error)) {
        *error = figure.label + ": " + *error;
        return false;
    }
    line->label = figure.label;
    line->rounds = rounds;
    for (const SideRounds& side : times) {
        line->seconds.push_back(median(side.seconds));
        line->cpuSeconds.push_back(median(side.cpuSeconds));
    }
    for (size_t p = 1; p < sides.size(); ++p) {
        line->ratios.push_back(medianOfRatios(times[0].seconds, times[p].seconds));
        line->cpuRatios.push_back(medianOfRatios(times[0].cpuSeconds, times[p].cpuSeconds));
        line->targets.push_back(targetFor(figure, sides[p]->name()));
    }
    return true;
}

// A directory made for the run and removed, with what is in it, after it.
class RunDirectory {
  public:
    // mkdtemp replaces the XXXXXX in mPath in place, so mPath then holds the real name. An empty
    // path marks failure, which run checks before it uses either directory.
    explicit RunDirectory(const std::string& pattern) : mPath(pattern) {
        if (mkdtemp(mPath.data()) == nullptr) mPath.clear();
    }
    ~RunDirectory() {
        // The overload with an error code does not throw for file-system errors, which would end
        // the process if it left a destructor. Files that cannot be removed are left behind
        // without a message.
        std::error_code ignored;
        if (!mPath.empty()) std::filesystem::remove_all(mPath, ignored);
    }
    // A copy would remove the directory while the other object still uses it.
    RunDirectory(const RunDirectory&) = delete;
    RunDirectory& operator=(const RunDirectory&) = delete;

    const std::string& path() const { return mPath; }

  private:
    std::string mPath;
};

bool startServer(const std::string& peer, const std::string& store, const std::string& version,
                 const std::string& socketPath, int socketFd, Contenders* contenders,
                 std::string* error) {
    std::vector<std::string> arguments = {peer, "--store", store, "--version", version};
    if (!socketPath.empty()) {
        arguments.push_back("--socket");
        arguments.push_back(socketPath);
    }
    auto server = PeerProcess::start(arguments, socketFd, error);
    if (server == nullptr) return false;
    contenders->serverPids.push_back(server->pid());
    contenders->servers.push_back(std::move(server));
    return true;
}

bool startPeers(const std::string& sockets, const std::string& store, const std::string& version,
                Contenders* contenders, std::string* error) {
    const std::string grpcSocket = sockets + "/grpc.sock";
    const std::string capnpSocket = sockets + "/capnp.sock";
    const std::string bareSocket = sockets + "/bare.sock";
    const std::string spinningSocket = sockets + "/bare-spinning.sock";
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        *error = std::string("socketpair: ") + std::strerror(errno);
        return false;
    }
    android::base::unique_fd ours(pair[0]), theirs(pair[1]);
    if (!startServer("grpc", store, version, grpcSocket, -1, contenders, error) ||
        !startServer("sdbus", store, version, "", theirs.get(), contenders, error) ||
        !startServer("capnp", store, version, capnpSocket, -1, contenders, error) ||
        !startServer("bare", store, version, bareSocket, -1, contenders, error) ||
        !startServer("bare-spinning", store, version, spinningSocket, -1, contenders, error)) {
        return false;
    }
    theirs.reset();
    contenders->sides.push_back(makeGrpcPeer(grpcSocket));
    std::unique_ptr<Peer> peer = makeSdBusPeer(ours.release(), error);
    if (peer == nullptr) return false;
    contenders->sides.push_back(std::move(peer));
    if ((peer = makeCapnpPeer(capnpSocket, error)) == nullptr) return false;
    contenders->sides.push_back(std::move(peer));
    if ((peer = makeBarePeer(bareSocket, kThreads, BareWait::kBlocking, error)) == nullptr) {
        return false;
    }
    contenders->sides.push_back(std::move(peer));
    peer = makeBarePeer(spinningSocket, kThreads, BareWait::kSpinning, error);
    if (peer == nullptr) return false;
    contenders->sides.push_back(std::move(peer));
    return true;
}

// The calls of one figure on one side, timed as a whole.
int callsOfOne(const Options& options, const std::vector<Figure>& all,
               const Contenders& contenders) {
    const auto side = std::find(kSideKeys.begin(), kSideKeys.end(), options.side);
    const auto figure = std::find_if(all.begin(), all.end(),
                                     [&](const Figure& f) { return f.key == options.figure; });
    if (side == kSideKeys.end() || figure == all.end()) {
        std::fprintf(stderr, "peers bench: no side %s or no figure %s (see --help)\n",
                     options.side.c_str(), options.figure.c_str());
        return 2;
    }
    const size_t index = static_cast<size_t>(side - kSideKeys.begin());
    double seconds = 0;
    double cpu = 0;
    std::string error;
    if (!runBatch(contenders.timed(*figure, index), options.calls, &seconds, &cpu, &error)) {
        std::fprintf(stderr, "peers bench: %s\n", error.c_str());
        return 1;
    }
    const double total = static_cast<double>(options.calls * figure->threads);
    std::printf("%s, %s: %.0f calls in %s, %s per call, CPU %s per call (server pid %d)\n",
                figure->label.c_str(), contenders.sides[index]->name(), total,
                formatSeconds(seconds).c_str(), formatSeconds(seconds / total).c_str(),
                formatCpuSeconds(cpu / total).c_str(),
                static_cast<int>(contenders.serverPids[index]));
    return 0;
}

int run(const Options& options) {
    const android::sp<IZylvndhal>& service = benchService();
    if (service == nullptr) {
        std::fprintf(stderr,
                     "peers bench: no service: start vendor.tevo.hardware.zylvndhal@1.0-service "
                     "(tools/bench --peers does)\n");
        return 1;
    }
    std::string version;
    service->get_vnd_data(kVersionQuery,
                          [&version](int32_t, const android::hardware::hidl_string& data) {
                              version = data;
                          })
            .isOk();
    RunDirectory sockets("/tmp/zylvndhal-peers.XXXXXX");
    RunDirectory store(std::string(kBenchPath) + "/peers.XXXXXX");
    if (sockets.path().empty() || store.path().empty()) {
        std::fprintf(stderr, "peers bench: cannot make the run's directories: %s\n",
                     std::strerror(errno));
        return 1;
    }
    Contenders contenders;
    contenders.sides.push_back(makeHalPeer(service));
    contenders.serverPids.push_back(servicePid());
    std::string error;
    if (!startPeers(sockets.path(), store.path(), version, &contenders, &error)) {
        std::fprintf(stderr, "peers bench: %s\n", error.c_str());
        return 1;
    }
    const std::string bytes = patternedBytes(kVectorBytes);
    if (options.calls != 0) {
        return callsOfOne(options, figures(version.size(), bytes), contenders);
    }
    std::vector<std::string> names;
    for (const auto& side : contenders.sides) names.push_back(side->name());
    const LoadAverage start = loadAverage();
    std::vector<FigureLine> lines;
    for (const Figure& figure : figures(version.size(), bytes)) {
        std::fprintf(stderr, "measuring %s\n", figure.label.c_str());
        FigureLine line;
        if (!measure(figure, contenders, options.rounds, &line, &error)) {
            std::fprintf(stderr, "peers bench: %s\n", error.c_str());
            return 1;
        }
        lines.push_back(std::move(line));
    }
    printPeersTable(names, lines, start, std::cout);
    return 0;
}

}  // namespace
}  // namespace zylvndhal::bench::peers

int main(int argc, char** argv) {
    // The transport's notes would interleave with the table.
    __android_log_set_minimum_priority(ANDROID_LOG_WARN);
    zylvndhal::bench::peers::Options options;
    if (!zylvndhal::bench::peers::parse(argc, argv, &options)) return 2;
    return zylvndhal::bench::peers::run(options);
}
