// Descriptor of a fast message queue: the shared memory handle and the
// grantor table that says where the read counter, write counter and ring lie.
//
// A descriptor owns its native handle: copies duplicate the fds (close-on-exec),
// destruction closes them. Not thread-safe.
#ifndef HIDL_MQDESCRIPTOR_H
#define HIDL_MQDESCRIPTOR_H

#include <cutils/native_handle.h>
#include <fcntl.h>
#include <hidl/HidlSupport.h>
#include <hidl/RequiresCxx17.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace android {
namespace hardware {

enum MQFlavor : uint32_t {
    /** One reader, one writer; the writer never overwrites unread data. */
    kSynchronizedReadWrite = 0x01,
    /** The writer may overrun readers. */
    kUnsynchronizedWrite = 0x02,
};

/** One region of the queue's shared memory. */
struct GrantorDescriptor {
    uint32_t flags = 0;
    /** Index of the fd in the handle that holds the region. */
    uint32_t fdIndex = 0;
    /** Byte offset of the region in that fd. */
    uint32_t offset = 0;
    /** Size of the region in bytes. */
    uint64_t extent = 0;
};

inline bool operator==(const GrantorDescriptor& a, const GrantorDescriptor& b) {
    return a.flags == b.flags && a.fdIndex == b.fdIndex && a.offset == b.offset &&
           a.extent == b.extent;
}

template <typename T, MQFlavor flavor>
class MQDescriptor {
  public:
    /** Indexes of the grantor table. */
    enum GrantorType : int { READPTRPOS = 0, WRITEPTRPOS, DATAPTRPOS, EVFLAGWORDPOS };
    /** Bytes that each counter grantor spans: a 64-bit counter. */
    static constexpr size_t kCounterSize = sizeof(uint64_t);

    MQDescriptor() = default;

    /**
     * Takes ownership of handle.
     * @param grantors the regions, in the order of GrantorType
     * @param handle   the fds that hold them
     * @param size     the quantum: bytes of one element
     */
    MQDescriptor(const std::vector<GrantorDescriptor>& grantors, native_handle_t* handle,
                 size_t size)
        : mGrantors(grantors),
          mHandle(handle),
          mQuantum(static_cast<uint32_t>(size)),
          mFlags(flavor) {}

    /**
     * Lays out counters, optional event flag word and a ring of bufferSize
     * bytes in the first fd of handle, whose ownership it takes.
     */
    MQDescriptor(size_t bufferSize, native_handle_t* handle, size_t messageSize,
                 bool configureEventFlag = false)
        : mHandle(handle), mQuantum(static_cast<uint32_t>(messageSize)), mFlags(flavor) {
        const uint32_t counter = alignUp(kCounterSize);
        const uint32_t eventFlag = configureEventFlag ? alignUp(sizeof(uint32_t)) : 0;
        std::vector<GrantorDescriptor> grantors = {
                {0, 0, 0, kCounterSize},                      // read counter
                {0, 0, counter, kCounterSize},                // write counter
                {0, 0, 2 * counter + eventFlag, bufferSize},  // ring
        };
        if (configureEventFlag) grantors.push_back({0, 0, 2 * counter, sizeof(uint32_t)});
        mGrantors = grantors;
    }

    MQDescriptor(const MQDescriptor& other) { *this = other; }
    MQDescriptor(MQDescriptor&& other) noexcept
        : mGrantors(std::move(other.mGrantors)),
          mHandle(other.mHandle),
          mQuantum(other.mQuantum),
          mFlags(other.mFlags) {
        other.mHandle = nullptr;
    }
    MQDescriptor& operator=(const MQDescriptor& other) {
        if (this == &other) return *this;
        closeHandle();
        mGrantors = other.mGrantors;
        mHandle = other.mHandle != nullptr ? details::cloneNativeHandle(other.mHandle) : nullptr;
        mQuantum = other.mQuantum;
        mFlags = other.mFlags;
        return *this;
    }
    ~MQDescriptor() { closeHandle(); }

    /** Size of the ring in bytes, 0 when the table has no ring. */
    size_t getSize() const {
        return mGrantors.size() > DATAPTRPOS ? mGrantors[DATAPTRPOS].extent : 0;
    }
    size_t getQuantum() const { return mQuantum; }
    int32_t getFlags() const { return static_cast<int32_t>(mFlags); }
    bool isHandleValid() const { return mHandle != nullptr; }
    size_t countGrantors() const { return mGrantors.size(); }
    const hidl_vec<GrantorDescriptor>& grantors() const { return mGrantors; }
    hidl_vec<GrantorDescriptor>& grantors() { return mGrantors; }
    const native_handle_t* handle() const { return mHandle; }
    native_handle_t* handle() { return mHandle; }

    /** Space for counters, ring and event flag word that bufferSize needs. */
    static size_t memorySize(size_t bufferSize, bool configureEventFlag) {
        return 2 * alignUp(kCounterSize) + (configureEventFlag ? alignUp(sizeof(uint32_t)) : 0) +
               bufferSize;
    }

  private:
    static constexpr uint32_t alignUp(uint64_t size) {
        return static_cast<uint32_t>((size + kCounterSize - 1) & ~(kCounterSize - 1));
    }
    void closeHandle() {
        if (mHandle == nullptr) return;
        native_handle_close(mHandle);
        native_handle_delete(mHandle);
        mHandle = nullptr;
    }

    hidl_vec<GrantorDescriptor> mGrantors;
    native_handle_t* mHandle = nullptr;
    uint32_t mQuantum = 0;
    uint32_t mFlags = flavor;
};

template <typename T>
using MQDescriptorSync = MQDescriptor<T, kSynchronizedReadWrite>;

template <typename T>
using MQDescriptorUnsync = MQDescriptor<T, kUnsynchronizedWrite>;

}  // namespace hardware
}  // namespace android

#endif  // HIDL_MQDESCRIPTOR_H
