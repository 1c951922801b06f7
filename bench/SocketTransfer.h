// Whole-buffer transfers on a stream socket, for the bare baselines: a
// short read or write goes on until every byte has moved.
//
// Thread-safety: one transfer at a time per direction of a socket.
#ifndef ZYLVNDHAL_BENCH_SOCKETTRANSFER_H
#define ZYLVNDHAL_BENCH_SOCKETTRANSFER_H

#include <cstddef>

namespace zylvndhal::bench {

/** @return false when the peer is gone or the socket failed */
bool sendAll(int fd, const void* data, size_t length);
/** @return false when the peer closed before length bytes, or the socket failed */
bool receiveAll(int fd, void* data, size_t length);

}  // namespace zylvndhal::bench

#endif  // ZYLVNDHAL_BENCH_SOCKETTRANSFER_H
