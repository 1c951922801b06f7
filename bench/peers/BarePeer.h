// The bare peer's client: a request and a reply of the HAL's frame sizes on
// a Unix socket, one socket per thread.
//
// Thread-safety: as Peer says.
#ifndef ZYLVNDHAL_BENCH_PEERS_BAREPEER_H
#define ZYLVNDHAL_BENCH_PEERS_BAREPEER_H

#include <memory>
#include <string>

#include "Peer.h"

namespace zylvndhal::bench::peers {

/**
 * A client with sockets connections to the server on socketPath (the
 * threads of getVndDataOnThreads may be as many).
 * @return null, with *error, when a connection fails
 */
std::unique_ptr<Peer> makeBarePeer(const std::string& socketPath, size_t sockets,
                                   std::string* error);

}  // namespace zylvndhal::bench::peers

#endif  // ZYLVNDHAL_BENCH_PEERS_BAREPEER_H
