#include "OutgoingBytes.h"

#include <algorithm>

namespace zylvndhal::cli {

OutgoingBytes OutgoingBytes::lent(android::hardware::LentBytes lent, size_t size) {
    OutgoingBytes bytes;
    bytes.mLent.emplace(std::move(lent));
    // Its vector, or one from its start: either travels as the lent memfd.
    const uint8_t* data = bytes.mLent->vector().data();
    const size_t held = std::min(size, bytes.mLent->size());
    if (held != 0) bytes.mVector.setToExternal(const_cast<uint8_t*>(data), held);
    return bytes;
}

OutgoingBytes OutgoingBytes::heap(std::vector<uint8_t> heap) {
    OutgoingBytes bytes;
    bytes.mHeap = std::move(heap);
    if (!bytes.mHeap.empty()) bytes.mVector.setToExternal(bytes.mHeap.data(), bytes.mHeap.size());
    return bytes;
}

}  // namespace zylvndhal::cli
