// What a queue checks and maps of the shared memory that a descriptor names.
// The memory comes from another process and is trusted for nothing: a region
// is mapped only when its memfd is sealed against shrinking (so the mapping
// can never lose its pages under us) and the region lies inside the memfd.
//
// Thread-safety: the functions are stateless; a MappedRegion is not
// thread-safe (the memory it maps may be shared by anyone).
#ifndef FMQ_SHAREDMEMORY_H
#define FMQ_SHAREDMEMORY_H

#include <android/log.h>
#include <cutils/native_handle.h>
#include <fcntl.h>
#include <hidl/MQDescriptor.h>
#include <hidl/RequiresCxx17.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace android::hardware::details {

/** Tag of the queue's own log lines. */
inline constexpr char kFmqLogTag[] = "FMQ";

/** One grantor's bytes of a memfd, mapped shared and read-write. */
class MappedRegion {
  public:
    MappedRegion() = default;
    ~MappedRegion() { reset(); }
    MappedRegion(const MappedRegion&) = delete;
    MappedRegion& operator=(const MappedRegion&) = delete;

    /**
     * Maps extent bytes at offset of fd. The caller has checked that they lie
     * inside the file.
     * @return false when the mapping fails
     */
    bool map(int fd, uint64_t offset, uint64_t extent) {
        reset();
        const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
        const uint64_t start = offset - offset % page;
        const uint64_t length = offset - start + extent;
        if (extent == 0 || length > std::numeric_limits<size_t>::max()) return false;
        void* base = mmap(nullptr, static_cast<size_t>(length), PROT_READ | PROT_WRITE, MAP_SHARED,
                          fd, static_cast<off_t>(start));
        if (base == MAP_FAILED) return false;
        mBase = base;
        mLength = static_cast<size_t>(length);
        mAddress = static_cast<uint8_t*>(base) + (offset - start);
        return true;
    }

    void reset() {
        if (mBase != nullptr) munmap(mBase, mLength);
        mBase = nullptr;
        mLength = 0;
        mAddress = nullptr;
    }

    /** The region's first byte, null when nothing is mapped. */
    uint8_t* address() const { return mAddress; }

  private:
    void* mBase = nullptr;
    size_t mLength = 0;
    uint8_t* mAddress = nullptr;
};

/**
 * Size of a memfd that can no longer shrink.
 * @return false when fd is no memfd or carries no F_SEAL_SHRINK
 */
inline bool sealedMemorySize(int fd, uint64_t* size) {
    const int seals = fcntl(fd, F_GET_SEALS);
    if (seals < 0 || (seals & F_SEAL_SHRINK) == 0) return false;
    struct stat st = {};
    if (fstat(fd, &st) != 0 || st.st_size < 0) return false;
    *size = static_cast<uint64_t>(st.st_size);
    return true;
}

/**
 * Checks every grantor of the table against the handle: its fd index names
 * an fd of the handle, that fd is a memfd sealed against shrinking, and the
 * grantor's offset and extent lie inside it.
 * @return false, after a log line, at the first grantor that fails
 */
inline bool grantorsInsideSealedMemory(const native_handle_t* handle,
                                       const hidl_vec<GrantorDescriptor>& grantors) {
    std::vector<uint64_t> sizes(static_cast<size_t>(handle->numFds));
    std::vector<bool> checked(sizes.size(), false);
    for (const GrantorDescriptor& grantor : grantors) {
        if (grantor.fdIndex >= sizes.size()) {
            __android_log_print(ANDROID_LOG_ERROR, kFmqLogTag, "grantor names fd %u of %zu",
                                grantor.fdIndex, sizes.size());
            return false;
        }
        if (!checked[grantor.fdIndex]) {
            if (!sealedMemorySize(handle->data[grantor.fdIndex], &sizes[grantor.fdIndex])) {
                __android_log_print(ANDROID_LOG_ERROR, kFmqLogTag,
                                    "queue memory is no memfd sealed against shrinking");
                return false;
            }
            checked[grantor.fdIndex] = true;
        }
        const uint64_t size = sizes[grantor.fdIndex];
        if (grantor.offset > size || grantor.extent > size - grantor.offset) {
            __android_log_print(ANDROID_LOG_ERROR, kFmqLogTag,
                                "grantor at %u of %llu bytes exceeds the memory of %llu bytes",
                                grantor.offset, static_cast<unsigned long long>(grantor.extent),
                                static_cast<unsigned long long>(size));
            return false;
        }
    }
    return true;
}

/** @return true when grantor spans at least size bytes from an offset aligned to align */
inline bool grantorHolds(const GrantorDescriptor& grantor, uint64_t size, uint64_t align) {
    return grantor.extent >= size && grantor.offset % align == 0;
}

}  // namespace android::hardware::details

#endif  // FMQ_SHAREDMEMORY_H
