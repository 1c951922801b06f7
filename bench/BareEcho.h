// The baseline of a call: a request and a reply of the same sizes as the
// call's frames, over a Unix socket pair to another process that answers
// each request at once, one thread per socket.
//
// Thread-safety: roundTrip(i) may run on several threads at once for
// different i; one socket takes one round trip at a time.
#ifndef ZYLVNDHAL_BENCH_BAREECHO_H
#define ZYLVNDHAL_BENCH_BAREECHO_H

#include <android-base/unique_fd.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace zylvndhal::bench {

class BareEchoPeer {
  public:
    /** Forks the peer with sockets socket pairs. */
    BareEchoPeer(size_t sockets, size_t requestBytes, size_t replyBytes);
    /** Closes the sockets and waits for the peer. */
    ~BareEchoPeer();
    BareEchoPeer(const BareEchoPeer&) = delete;
    BareEchoPeer& operator=(const BareEchoPeer&) = delete;

    /** Empty when the peer runs; otherwise why not. */
    const std::string& failure() const { return mFailure; }

    /** One request and its reply on socket i. */
    bool roundTrip(size_t i, std::string* error);

  private:
    size_t mRequestBytes;
    size_t mReplyBytes;
    std::vector<android::base::unique_fd> mSockets;
    pid_t mPeer = -1;
    std::string mFailure;
};

}  // namespace zylvndhal::bench

#endif  // ZYLVNDHAL_BENCH_BAREECHO_H
