// The bare peer's requests: a small header that says what the server does,
// and as many bytes as the HAL's request frame has, header included. The
// server answers with as many bytes as the HAL's reply frame has.
#ifndef ZYLVNDHAL_BENCH_PEERS_BAREPROTOCOL_H
#define ZYLVNDHAL_BENCH_PEERS_BAREPROTOCOL_H

#include <cstddef>
#include <cstdint>

namespace zylvndhal::bench::peers {

enum class BareWork : uint32_t {
    /** Answer at once (ping, get_vnd_data). */
    kAnswer = 0,
    /** Store the request's last 4 bytes, the property, as a one-character file. */
    kProperty = 1,
    /** Store the request's last storedBytes bytes as a file. */
    kData = 2,
};

struct BareRequest {
    BareWork work = BareWork::kAnswer;
    /** The whole request, this header included. */
    uint32_t requestBytes = 0;
    uint32_t replyBytes = 0;
    uint32_t storedBytes = 0;
};

/** What a server accepts: the largest byte vector's frame, and replies as large as a page. */
constexpr size_t kBareMaxRequestBytes = 64u << 20;
constexpr size_t kBareMaxReplyBytes = 4096;

}  // namespace zylvndhal::bench::peers

#endif  // ZYLVNDHAL_BENCH_PEERS_BAREPROTOCOL_H
