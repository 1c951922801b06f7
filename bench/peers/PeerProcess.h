// A peer's server process, started for the run: zylvndhal_peer_server beside
// this program, told which peer to serve. It reports on a pipe when it takes
// calls; it is ended with SIGTERM when this object goes.
//
// Thread-safety: not thread-safe.
#ifndef ZYLVNDHAL_BENCH_PEERS_PEERPROCESS_H
#define ZYLVNDHAL_BENCH_PEERS_PEERPROCESS_H

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace zylvndhal::bench::peers {

/** The descriptors the server finds open: its ready pipe and a socket handed to it. */
inline constexpr int kReadyFd = 3;
inline constexpr int kHandedSocketFd = 4;

class PeerProcess {
  public:
    /**
     * Starts the server and waits until it is ready.
     * @param arguments the server's arguments after the program's name
     * @param socketFd  a socket the server gets as kHandedSocketFd, -1 for none
     * @return null, with *error, when it did not start or said it cannot serve
     */
    static std::unique_ptr<PeerProcess> start(const std::vector<std::string>& arguments,
                                              int socketFd, std::string* error);

    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    pid_t pid() const { return mPid; }

  private:
    explicit PeerProcess(pid_t pid) : mPid(pid) {}

    pid_t mPid;
};

}  // namespace zylvndhal::bench::peers

#endif  // ZYLVNDHAL_BENCH_PEERS_PEERPROCESS_H
