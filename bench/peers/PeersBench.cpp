// zylvndhal_peers_bench: the HAL beside the IPC stacks a client author could
// pick instead, all called from this one process: gRPC over a Unix socket,
// sd-bus peer to peer on a socket pair, Cap'n Proto RPC over a Unix socket
// and a bare request and reply on a Unix socket. Each peer's server runs in a
// process of its own, answers with the same sizes as the service and stores
// files with the service's file calls, on the file system the service uses.
#include <android-base/unique_fd.h>
#include <android/log.h>
#include <stdlib.h>
#include <sys/socket.h>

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
#include "PeerProcess.h"
#include "PeersTable.h"
#include "SdBusPeer.h"

namespace zylvndhal::bench::peers {
namespace {

constexpr char kUsage[] =
        "usage: zylvndhal_peers_bench [--rounds N]\n"
        "Compares the running service (instance $ZYLVNDHAL_BENCH_INSTANCE, default \"default\")\n"
        "with gRPC, sd-bus, Cap'n Proto and a bare Unix socket, whose servers it starts\n"
        "(zylvndhal_peer_server, beside it). Every figure times every side in each round, the\n"
        "order rotated from round to round; a ratio is the median of the per-round ratios.\n"
        "Run it in the device sandbox beside the service, as tools/bench --peers does.\n"
        "  --rounds N   rounds per figure (default 31)\n"
        "  --help       this text\n";

constexpr char kVersionQuery[] = "ZYLTR_VERSION";
constexpr size_t kThreads = 8;
constexpr size_t kVectorBytes = 16u << 20;
// The bar for every figure, and a stricter one for the stored vector
// against the two peers it lost to.
constexpr double kTarget = 1.0;
constexpr double kVectorTarget = 0.85;

struct Figure {
    std::string label;
    size_t threads = 1;
    double secondsPerSide = 0.02;
    std::function<Side(Peer&)> side;
    /** The target against a peer of this name, when it is not kTarget. */
    std::vector<std::pair<std::string, double>> stricter;
};

struct Options {
    size_t rounds = 31;
};

bool parse(int argc, char** argv, Options* options) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        }
        if (argument == "--rounds" && i + 1 < argc) {
            char* end = nullptr;
            const unsigned long rounds = std::strtoul(argv[++i], &end, 10);
            if (*end != '\0' || rounds == 0 || rounds > 10000) {
                std::fprintf(stderr, "peers bench: --rounds needs a number from 1 to 10000\n");
                return false;
            }
            options->rounds = rounds;
            continue;
        }
        std::fprintf(stderr, "peers bench: unknown option %s\n%s", argument.c_str(), kUsage);
        return false;
    }
    return true;
}

std::vector<Figure> figures(size_t versionBytes, const std::string& bytes) {
    const std::string propertyPath = std::string(kBenchDir) + "/prop";
    const std::string vectorPath = std::string(kBenchDir) + "/vector.bin";
    std::vector<Figure> all;
    all.push_back({"ping()", 1, 0.02, [](Peer& peer) { return repeated(peer.ping()); }, {}});
    all.push_back({"get_vnd_data(\"ZYLTR_VERSION\")",
                   1,
                   0.02,
                   [versionBytes](Peer& peer) {
                       return repeated(peer.getVndData(kVersionQuery, versionBytes));
                   },
                   {}});
    all.push_back(
            {"update_property (the same file calls)",
             1,
             0.02,
             [propertyPath](Peer& peer) { return repeated(peer.updateProperty(propertyPath, 7)); },
             {}});
    all.push_back({"16 MiB byte vector, stored",
                   1,
                   0.05,
                   [vectorPath, &bytes](Peer& peer) {
                       return repeated(peer.writeData(vectorPath, bytes));
                   },
                   {{"sd-bus", kVectorTarget}, {"bare AF_UNIX", kVectorTarget}}});
    all.push_back({"8 threads on one proxy, time per call",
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
    for (const auto& [name, target] : figure.stricter) {
        if (name == peer) return target;
    }
    return kTarget;
}

bool measure(const Figure& figure, const std::vector<std::unique_ptr<Peer>>& sides, size_t rounds,
             FigureLine* line, std::string* error) {
    std::vector<Side> timed;
    for (const auto& peer : sides) timed.push_back(figure.side(*peer));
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
    for (const auto& side : times) line->seconds.push_back(median(side));
    for (size_t p = 1; p < sides.size(); ++p) {
        std::vector<double> ratios;
        for (size_t round = 0; round < rounds; ++round) {
            ratios.push_back(times[0][round] / times[p][round]);
        }
        line->ratios.push_back(median(ratios));
        line->targets.push_back(targetFor(figure, sides[p]->name()));
    }
    return true;
}

// A directory made for the run and removed, with what is in it, after it.
class RunDirectory {
  public:
    explicit RunDirectory(const std::string& pattern) : mPath(pattern) {
        if (mkdtemp(mPath.data()) == nullptr) mPath.clear();
    }
    ~RunDirectory() {
        std::error_code ignored;
        if (!mPath.empty()) std::filesystem::remove_all(mPath, ignored);
    }
    RunDirectory(const RunDirectory&) = delete;
    RunDirectory& operator=(const RunDirectory&) = delete;

    const std::string& path() const { return mPath; }

  private:
    std::string mPath;
};

// The servers of the peers and this process's clients of them, the HAL
// first; the clients go before their servers.
struct Contenders {
    std::vector<std::unique_ptr<PeerProcess>> servers;
    std::vector<std::unique_ptr<Peer>> sides;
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
    contenders->servers.push_back(std::move(server));
    return true;
}

bool startPeers(const std::string& sockets, const std::string& store, const std::string& version,
                Contenders* contenders, std::string* error) {
    const std::string grpcSocket = sockets + "/grpc.sock";
    const std::string capnpSocket = sockets + "/capnp.sock";
    const std::string bareSocket = sockets + "/bare.sock";
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        *error = std::string("socketpair: ") + std::strerror(errno);
        return false;
    }
    android::base::unique_fd ours(pair[0]), theirs(pair[1]);
    if (!startServer("grpc", store, version, grpcSocket, -1, contenders, error) ||
        !startServer("sdbus", store, version, "", theirs.get(), contenders, error) ||
        !startServer("capnp", store, version, capnpSocket, -1, contenders, error) ||
        !startServer("bare", store, version, bareSocket, -1, contenders, error)) {
        return false;
    }
    theirs.reset();
    contenders->sides.push_back(makeGrpcPeer(grpcSocket));
    std::unique_ptr<Peer> peer = makeSdBusPeer(ours.release(), error);
    if (peer == nullptr) return false;
    contenders->sides.push_back(std::move(peer));
    if ((peer = makeCapnpPeer(capnpSocket, error)) == nullptr) return false;
    contenders->sides.push_back(std::move(peer));
    if ((peer = makeBarePeer(bareSocket, kThreads, error)) == nullptr) return false;
    contenders->sides.push_back(std::move(peer));
    return true;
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
    std::string error;
    if (!startPeers(sockets.path(), store.path(), version, &contenders, &error)) {
        std::fprintf(stderr, "peers bench: %s\n", error.c_str());
        return 1;
    }
    std::vector<std::string> names;
    for (const auto& side : contenders.sides) names.push_back(side->name());
    const std::string bytes = patternedBytes(kVectorBytes);
    std::vector<FigureLine> lines;
    for (const Figure& figure : figures(version.size(), bytes)) {
        std::fprintf(stderr, "measuring %s\n", figure.label.c_str());
        FigureLine line;
        if (!measure(figure, contenders.sides, options.rounds, &line, &error)) {
            std::fprintf(stderr, "peers bench: %s\n", error.c_str());
            return 1;
        }
        lines.push_back(std::move(line));
    }
    printPeersTable(names, lines, std::cout);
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
