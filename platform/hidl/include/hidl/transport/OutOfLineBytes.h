// The bytes of a frame's first byte vector on the receiving side. Up to
// kMaxStreamedVectorBytes they follow the payload on the stream and are
// received into a heap buffer that the vector then owns. A longer vector
// comes in a memfd of the sender's, which the receiver maps read-only and
// lends to the vector for as long as the frame lives: its bytes are never
// copied on the way.
//
// The memfd comes from the peer and is trusted for nothing: it is mapped
// only when it is sealed against shrinking (so the mapping can never lose
// its pages under the reader) and against writing (F_SEAL_WRITE, or
// F_SEAL_FUTURE_WRITE, which leaves the sender the mapping it had: no hole
// can be punched), and holds the announced bytes without a hole (the
// reader's faults would fill one with pages charged to the reader). Like a
// queue's memory it is shared: a sender that writes to it through its own
// mapping during its call changes what that call reads, nothing else.
//
// Not thread-safe: one frame, one thread.
#ifndef HIDL_TRANSPORT_OUTOFLINEBYTES_H
#define HIDL_TRANSPORT_OUTOFLINEBYTES_H

#include <android-base/unique_fd.h>
#include <hidl/HidlSupport.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace android::hardware::details {

/** The first bytes of a peer's memfd, mapped read-only. */
class MappedMemfd {
  public:
    MappedMemfd() = default;
    ~MappedMemfd() { reset(); }
    MappedMemfd(MappedMemfd&& other) noexcept { *this = std::move(other); }
    MappedMemfd& operator=(MappedMemfd&& other) noexcept;
    MappedMemfd(const MappedMemfd&) = delete;
    MappedMemfd& operator=(const MappedMemfd&) = delete;

    /**
     * Maps the first length bytes of memory, which must be a memfd sealed
     * against shrinking and writing that holds that many, without a hole. Where this object
     * maps that same file already, for as many bytes or more, the mapping
     * stays as it is. The fd may close afterwards.
     * @param why what is wrong with memory when it is refused
     */
    bool map(const android::base::unique_fd& memory, size_t length, std::string* why);
    const uint8_t* data() const { return static_cast<const uint8_t*>(mBase); }
    size_t length() const { return mLength; }
    void reset();

  private:
    void* mBase = nullptr;
    size_t mLength = 0;
    dev_t mDevice = 0;
    ino_t mInode = 0;
};

class OutOfLineBytes {
  public:
    OutOfLineBytes() = default;
    OutOfLineBytes(OutOfLineBytes&& other) noexcept { *this = std::move(other); }
    OutOfLineBytes& operator=(OutOfLineBytes&& other) noexcept;
    OutOfLineBytes(const OutOfLineBytes&) = delete;
    OutOfLineBytes& operator=(const OutOfLineBytes&) = delete;

    /** A heap buffer of size bytes to receive into. @return false when memory is short */
    bool allocate(size_t size);
    /** The first size bytes of a mapping that its owner keeps while this object lives. */
    void borrow(const MappedMemfd& mapping, size_t size);
    /** The first size bytes of mapping, which this object then keeps. */
    void adopt(MappedMemfd mapping, size_t size);
    /** Where to receive into, or to read from; null when empty. */
    uint8_t* data() const { return mData; }
    size_t size() const { return mSize; }
    bool mapped() const { return mSize != 0 && mHeap == nullptr; }
    /**
     * Gives the bytes to value: a heap buffer passes to it and this object
     * is empty after; mapped bytes are lent, and value is valid while this
     * object lives (or the owner of the mapping it borrows keeps it).
     */
    void giveTo(hidl_vec<uint8_t>* value);
    /** Frees the heap buffer or the mapping it keeps. */
    void reset();

  private:
    std::unique_ptr<uint8_t[]> mHeap;
    MappedMemfd mMapping;
    uint8_t* mData = nullptr;
    size_t mSize = 0;
};

}  // namespace android::hardware::details

#endif  // HIDL_TRANSPORT_OUTOFLINEBYTES_H
