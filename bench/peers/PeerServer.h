// The servers of the peers, each run in a process of its own by
// zylvndhal_peer_server, which the benchmark starts.
//
// Thread-safety: each serve function runs the server until the process ends.
#ifndef ZYLVNDHAL_BENCH_PEERS_PEERSERVER_H
#define ZYLVNDHAL_BENCH_PEERS_PEERSERVER_H

#include <functional>
#include <string>

#include "PeerWork.h"

namespace zylvndhal::bench::peers {

struct ServerPlace {
    /** The Unix socket to listen on (gRPC, Cap'n Proto, the bare ones). */
    std::string socketPath;
    /** The connected socket to serve (sd-bus), -1 when none. */
    int socketFd = -1;
};

/** Called once the server takes calls. */
using Ready = std::function<void()>;

/**
 * Each serves until the process is ended.
 * @return the process's exit status when the server could not run (it says why on stderr)
 */
int serveGrpc(const ServerPlace& place, PeerWork* work, const Ready& ready);
int serveSdBus(const ServerPlace& place, PeerWork* work, const Ready& ready);
int serveCapnp(const ServerPlace& place, PeerWork* work, const Ready& ready);
int serveBare(const ServerPlace& place, PeerWork* work, const Ready& ready);
/** The bare server that spins for each next request before it blocks. */
int serveBareSpinning(const ServerPlace& place, PeerWork* work, const Ready& ready);

}  // namespace zylvndhal::bench::peers

#endif  // ZYLVNDHAL_BENCH_PEERS_PEERSERVER_H
