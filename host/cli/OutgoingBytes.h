// Bytes a subcommand sends as a call's byte vector, held where the call
// reads them from: memory the transport lends (LentBytes) when the source's
// size is known before it is read, so that the call sends them without a
// copy; the heap otherwise.
//
// Thread-safety: a value, used by one thread.
#ifndef ZYLVNDHAL_CLI_OUTGOINGBYTES_H
#define ZYLVNDHAL_CLI_OUTGOINGBYTES_H

#include <hidl/HidlSupport.h>
#include <hidl/LentBytes.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace zylvndhal::cli {

class OutgoingBytes {
  public:
    OutgoingBytes() = default;
    OutgoingBytes(OutgoingBytes&&) = default;
    OutgoingBytes& operator=(OutgoingBytes&&) = default;
    OutgoingBytes(const OutgoingBytes&) = delete;
    OutgoingBytes& operator=(const OutgoingBytes&) = delete;

    /** The first size bytes of lent (at most its size). */
    static OutgoingBytes lent(android::hardware::LentBytes lent, size_t size);
    static OutgoingBytes heap(std::vector<uint8_t> bytes);

    /** The argument to pass; valid while this object lives. */
    const android::hardware::hidl_vec<uint8_t>& vector() const { return mVector; }
    size_t size() const { return mVector.size(); }
    bool empty() const { return mVector.size() == 0; }

  private:
    std::optional<android::hardware::LentBytes> mLent;
    std::vector<uint8_t> mHeap;
    // Refers to the bytes of one of the two.
    android::hardware::hidl_vec<uint8_t> mVector;
};

}  // namespace zylvndhal::cli

#endif  // ZYLVNDHAL_CLI_OUTGOINGBYTES_H
