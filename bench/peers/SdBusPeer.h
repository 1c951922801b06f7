// The sd-bus peer's client: a peer-to-peer bus on one end of a socket pair,
// shared by every thread under a lock (an sd-bus connection is not
// thread-safe).
//
// Thread-safety: as Peer says.
#ifndef ZYLVNDHAL_BENCH_PEERS_SDBUSPEER_H
#define ZYLVNDHAL_BENCH_PEERS_SDBUSPEER_H

#include <memory>
#include <string>

#include "Peer.h"

namespace zylvndhal::bench::peers {

/**
 * A client on the connected socket fd (taken over).
 * @return null, with *error, when the bus cannot be started
 */
std::unique_ptr<Peer> makeSdBusPeer(int fd, std::string* error);

}  // namespace zylvndhal::bench::peers

#endif  // ZYLVNDHAL_BENCH_PEERS_SDBUSPEER_H
