// The HAL side's byte vectors: built in memory the transport lends, as a
// client that fills its vector where the call sends it from would.
//
// Thread-safety: stateless.
#ifndef ZYLVNDHAL_BENCH_LENTCOPY_H
#define ZYLVNDHAL_BENCH_LENTCOPY_H

#include <hidl/LentBytes.h>

#include <optional>
#include <string>

namespace zylvndhal::bench {

/**
 * Lent memory holding bytes (at least one).
 * @param why set when the transport cannot lend it
 */
std::optional<android::hardware::LentBytes> lentCopy(const std::string& bytes, std::string* why);

}  // namespace zylvndhal::bench

#endif  // ZYLVNDHAL_BENCH_LENTCOPY_H
