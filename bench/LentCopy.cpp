/*
 * Copies a string's bytes into memory lent by the transport, or returns nothing when make() cannot
 * provide that memory.
 */
#include "LentCopy.h"

#include <cstring>

namespace zylvndhal::bench {

std::optional<android::hardware::LentBytes> lentCopy(const std::string& bytes, std::string* why) {
    std::optional<android::hardware::LentBytes> lent =
            android::hardware::LentBytes::make(bytes.size(), why);
    if (lent) std::memcpy(lent->data(), bytes.data(), bytes.size());
    return lent;
}

}  // namespace zylvndhal::bench
