// A system a client could call instead of the HAL, as the benchmark of the
// peers sees it: for each figure, one call, set up once and then repeated.
// Whatever a call can prepare once (a request message, a buffer) it prepares
// when it is made, as a client storing file after file would.
//
// Thread-safety: a Call runs on one thread at a time; a ThreadCall on up to
// the threads it was made for at once, each passing its own index.
#ifndef ZYLVNDHAL_BENCH_PEERS_PEER_H
#define ZYLVNDHAL_BENCH_PEERS_PEER_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace zylvndhal::bench::peers {

/** One call; false (with *error) when it failed or answered wrong. */
using Call = std::function<bool(std::string* error)>;
/** One call from thread thread (0 to threads - 1). */
using ThreadCall = std::function<bool(size_t thread, std::string* error)>;

class Peer {
  public:
    virtual ~Peer() = default;

    /** As printed in the table's head. */
    virtual const char* name() const = 0;

    /** The call that carries nothing and answers nothing. */
    virtual Call ping() = 0;
    /** get_vnd_data(cmd): the answer must be answerBytes long. */
    virtual Call getVndData(const std::string& cmd, size_t answerBytes) = 0;
    /** update_property(path, prop): a one-character file, stored durably. */
    virtual Call updateProperty(const std::string& path, int32_t prop) = 0;
    /** write_data_to_vendor_dropbox(path, bytes): bytes outlive the call. */
    virtual Call writeData(const std::string& path, const std::string& bytes) = 0;
    /** getVndData from up to threads threads at once through one client. */
    virtual ThreadCall getVndDataOnThreads(const std::string& cmd, size_t answerBytes,
                                           size_t threads) = 0;
};

}  // namespace zylvndhal::bench::peers

#endif  // ZYLVNDHAL_BENCH_PEERS_PEER_H
