// The gRPC peer's client: one channel and one stub over a Unix socket,
// shared by every thread as gRPC allows.
//
// Thread-safety: as Peer says.
#ifndef ZYLVNDHAL_BENCH_PEERS_GRPCPEER_H
#define ZYLVNDHAL_BENCH_PEERS_GRPCPEER_H

#include <memory>
#include <string>

#include "Peer.h"

namespace zylvndhal::bench::peers {

/** A client of the server listening on socketPath. */
std::unique_ptr<Peer> makeGrpcPeer(const std::string& socketPath);

}  // namespace zylvndhal::bench::peers

#endif  // ZYLVNDHAL_BENCH_PEERS_GRPCPEER_H
