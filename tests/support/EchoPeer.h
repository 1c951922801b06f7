// The baseline of a call: a request and a reply of fixed sizes over Unix
// socket pairs to another process that answers each request at once, one
// thread per socket; optionally after some work of its own on the request.
//
// Thread-safety: roundTrip(i) may run on several threads at once for
// different i; one socket takes one round trip at a time.
#ifndef ZYL_TESTS_ECHOPEER_H
#define ZYL_TESTS_ECHOPEER_H

#include <android-base/unique_fd.h>
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace zyltest {

class EchoPeer {
  public:
    /**
     * What the peer does with a request before it replies, in the peer
     * process; false ends it with exit status 1.
     */
    using Work = std::function<bool(const char* request, size_t size)>;

    /** Forks the peer with sockets socket pairs. */
    EchoPeer(size_t sockets, size_t requestBytes, size_t replyBytes, Work work = nullptr);
    /** Closes the sockets and waits for the peer. */
    ~EchoPeer();
    EchoPeer(const EchoPeer&) = delete;
    EchoPeer& operator=(const EchoPeer&) = delete;

    /** Empty when the peer runs; otherwise why not. */
    const std::string& failure() const { return mFailure; }

    /**
     * One request and its reply on socket i; the request is request, or
     * zeros when it is null.
     */
    bool roundTrip(size_t i, std::string* error, const char* request = nullptr);

  private:
    size_t mRequestBytes;
    size_t mReplyBytes;
    std::vector<android::base::unique_fd> mSockets;
    pid_t mPeer = -1;
    std::string mFailure;
};

/** Moves all length bytes to or from fd; false when the socket ends or fails. */
bool transferAll(int fd, char* data, size_t length, bool sending);

}  // namespace zyltest

#endif  // ZYL_TESTS_ECHOPEER_H
