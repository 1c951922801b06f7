// The gRPC peer's messages and service, and what its client and server
// agree on beyond them.
#ifndef ZYLVNDHAL_BENCH_PEERS_GRPCPROTOCOL_H
#define ZYLVNDHAL_BENCH_PEERS_GRPCPROTOCOL_H

#include "zylvndhal_peers.grpc.pb.h"

namespace zylvndhal::bench::peers {

using grpcpeer::Data;
using grpcpeer::Empty;
using grpcpeer::Property;
using grpcpeer::Query;
using grpcpeer::Result;
using grpcpeer::Stored;
using grpcpeer::Vendor;
using grpcpeer::VndData;

/** gRPC refuses messages above 4 MiB unless told; the byte vector is 16 MiB. */
constexpr int kGrpcMaxMessageBytes = 64 << 20;

}  // namespace zylvndhal::bench::peers

#endif  // ZYLVNDHAL_BENCH_PEERS_GRPCPROTOCOL_H
