// The HAL as the benchmark of the peers calls it: the service's proxy,
// shared by every thread as a client of the HAL shares it.
//
// Thread-safety: as Peer says.
#ifndef ZYLVNDHAL_BENCH_PEERS_HALPEER_H
#define ZYLVNDHAL_BENCH_PEERS_HALPEER_H

#include <memory>

#include "BenchService.h"
#include "Peer.h"

namespace zylvndhal::bench::peers {

std::unique_ptr<Peer> makeHalPeer(android::sp<IZylvndhal> service);

}  // namespace zylvndhal::bench::peers

#endif  // ZYLVNDHAL_BENCH_PEERS_HALPEER_H
