// The bare peer's client: a request and a reply of the HAL's frame sizes on
// a Unix socket, one socket per thread. The spinning one spins for a small
// call's reply as the transport's client does before it blocks (its server
// spins for the next request): the floor of a round trip here.
//
// Thread-safety: as Peer says.
#ifndef ZYLVNDHAL_BENCH_PEERS_BAREPEER_H
#define ZYLVNDHAL_BENCH_PEERS_BAREPEER_H

#include <memory>
#include <string>

#include "Peer.h"

namespace zylvndhal::bench::peers {

/** How the client waits for its replies. */
enum class BareWait {
    /** It blocks in its receive. */
    kBlocking,
    /** It spins first for a small call's reply, as the transport's client does. */
    kSpinning,
};

/**
 * A client with sockets connections to the server on socketPath (the
 * threads of getVndDataOnThreads may be as many).
 * @return null, with *error, when a connection fails
 */
std::unique_ptr<Peer> makeBarePeer(const std::string& socketPath, size_t sockets, BareWait wait,
                                   std::string* error);

}  // namespace zylvndhal::bench::peers

#endif  // ZYLVNDHAL_BENCH_PEERS_BAREPEER_H
