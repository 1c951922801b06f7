// zylvndhal_peer_server: the server of one peer of the benchmark of the
// peers, started by zylvndhal_peers_bench for its run.
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "PeerProcess.h"
#include "PeerServer.h"

namespace zylvndhal::bench::peers {
namespace {

constexpr char kUsage[] =
        "usage: zylvndhal_peer_server PEER --store DIR --version TEXT [--socket PATH]\n"
        "Serves the HAL's calls as PEER does (grpc, capnp, bare or bare-spinning on the Unix\n"
        "socket PATH; sdbus on the connected socket it finds as descriptor 4), stores files\n"
        "below DIR/PEER with the service's file calls and answers get_vnd_data with TEXT.\n"
        "It writes one byte to descriptor 3 once it takes calls. zylvndhal_peers_bench\n"
        "starts it; it ends with the process that started it.\n";

using Serve = int (*)(const ServerPlace&, PeerWork*, const Ready&);

// Built on first use. Its keys are the values accepted as PEER, so a new server needs an entry
// here to be reachable.
const std::map<std::string, Serve>& servers() {
    static const std::map<std::string, Serve> known = {{"grpc", serveGrpc},
                                                       {"sdbus", serveSdBus},
                                                       {"capnp", serveCapnp},
                                                       {"bare", serveBare},
                                                       {"bare-spinning", serveBareSpinning}};
    return known;
}

// Closing the descriptor after the byte lets the reader see the end of the pipe; the server must
// not use it again.
void sayReady() {
    const char ready = 'r';
    if (write(kReadyFd, &ready, 1) != 1) std::perror("peer server: ready");
    close(kReadyFd);
}

// Returns 0 for help, 2 for wrong usage and 1 when the parent is already gone; otherwise the
// status of the serve function.
int run(int argc, char** argv) {
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc < 2 || servers().count(argv[1]) == 0) {
        if (argc >= 2) std::fprintf(stderr, "peer server: no peer %s\n", argv[1]);
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string peer = argv[1];
    std::map<std::string, std::string> options;
    // Takes the arguments in pairs, the last of a repeated option winning. A name without a value
    // is dropped: "bare --store DIR --version" gives argc 5, so the loop stops at i = 4 and the
    // check below prints the usage.
    for (int i = 2; i + 1 < argc; i += 2) options[argv[i]] = argv[i + 1];
    if (options.count("--store") == 0 || options.count("--version") == 0 ||
        (peer != "sdbus" && options.count("--socket") == 0)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // Never outlive the benchmark, however it ends.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The signal is sent only for a parent that dies after prctl. One that died before has left
    // this process to process 1, so the check must come second.
    if (getppid() == 1) return 1;
    PeerWork work(options["--store"], peer, options["--version"]);
    ServerPlace place;
    // Empty for sdbus when no --socket was given; that peer gets the handed descriptor instead.
    place.socketPath = options["--socket"];
    place.socketFd = peer == "sdbus" ? kHandedSocketFd : -1;
    return servers().at(peer)(place, &work, sayReady);
}

}  // namespace
}  // namespace zylvndhal::bench::peers

int main(int argc, char** argv) {
    return zylvndhal::bench::peers::run(argc, argv);
}
