// The Cap'n Proto peer's client. A Cap'n Proto connection belongs to the
// event loop of one thread, so the single-thread calls use a connection on
// the benchmark's own thread, and the calls from many threads go through a
// second connection whose loop runs on a thread of its own, each call handed
// to it with the loop's executor (what a client shared by threads does).
//
// Thread-safety: the Calls run on the thread that made the peer; a
// ThreadCall on any threads.
#ifndef ZYLVNDHAL_BENCH_PEERS_CAPNPPEER_H
#define ZYLVNDHAL_BENCH_PEERS_CAPNPPEER_H

#include <memory>
#include <string>

#include "Peer.h"

namespace zylvndhal::bench::peers {

/** @return null, with *error, when the server cannot be reached */
std::unique_ptr<Peer> makeCapnpPeer(const std::string& socketPath, std::string* error);

}  // namespace zylvndhal::bench::peers

#endif  // ZYLVNDHAL_BENCH_PEERS_CAPNPPEER_H
