// The bytes of a frame's first byte vector. Up to kMaxStreamedVectorBytes
// they follow the payload on the stream and are received into a heap buffer
// that the vector then owns. A longer vector comes in a memfd: the receiver
// maps it read-only and lends the mapping to the vector for as long as the
// frame lives, so its bytes are never copied on the way.
//
// The memfd comes from the peer and is trusted for nothing: it is mapped
// only when it is sealed against writing and shrinking (its bytes cannot
// change or vanish under the reader) and holds exactly the announced bytes.
//
// Not thread-safe: one frame, one thread.
#ifndef HIDL_TRANSPORT_OUTOFLINEBYTES_H
#define HIDL_TRANSPORT_OUTOFLINEBYTES_H

#include <android-base/unique_fd.h>
#include <hidl/HidlSupport.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace android::hardware::details {

class OutOfLineBytes {
  public:
    OutOfLineBytes() = default;
    ~OutOfLineBytes() { reset(); }
    OutOfLineBytes(OutOfLineBytes&& other) noexcept { *this = std::move(other); }
    OutOfLineBytes& operator=(OutOfLineBytes&& other) noexcept;
    OutOfLineBytes(const OutOfLineBytes&) = delete;
    OutOfLineBytes& operator=(const OutOfLineBytes&) = delete;

    /** A heap buffer of size bytes to receive into. @return false when memory is short */
    bool allocate(size_t size);
    /**
     * Maps the size bytes of memory, a memfd sealed against writing and
     * shrinking whose size is exactly size. The fd may close afterwards.
     * @param why what is wrong with memory when it is refused
     */
    bool map(const android::base::unique_fd& memory, size_t size, std::string* why);
    /** Where to receive into, or to read from; null when empty. */
    uint8_t* data() const { return mData; }
    size_t size() const { return mSize; }
    bool mapped() const { return mMapping != nullptr; }
    /**
     * Gives the bytes to value: a heap buffer passes to it and this object
     * is empty after; a mapping is lent, and value is valid while this
     * object keeps it.
     */
    void giveTo(hidl_vec<uint8_t>* value);
    /** Frees the buffer or unmaps the memory. */
    void reset();

  private:
    std::unique_ptr<uint8_t[]> mHeap;
    void* mMapping = nullptr;
    size_t mMappingLength = 0;
    uint8_t* mData = nullptr;
    size_t mSize = 0;
};

/**
 * A new memfd holding a copy of size bytes, sealed against every change,
 * as a frame carries a long byte vector.
 * @return the memfd, or an invalid fd with why set
 */
android::base::unique_fd makeSealedMemory(const void* data, size_t size, std::string* why);

}  // namespace android::hardware::details

#endif  // HIDL_TRANSPORT_OUTOFLINEBYTES_H
