// The sender's side of a long byte vector: shared memory that a frame
// passes as a memfd, and the process's pool of it.
//
// Memory new to a memfd is the expensive part of a long vector (the kernel
// takes several microseconds a page), so a process keeps the buffer of its
// last long vector for the next one: written with one memcpy into pages the
// receiver may still have mapped, it costs less than the socket's copies. A
// buffer goes back to the pool only once the call that sent it was answered,
// so the service never reads a buffer that is being written for another call.
//
// Thread-safe: the pool is; a buffer belongs to one call at a time.
#ifndef HIDL_VECTORBUFFER_H
#define HIDL_VECTORBUFFER_H

#include <android-base/unique_fd.h>
#include <posix/ThreadAnnotations.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace android::hardware::details {

class VectorBuffer {
  public:
    ~VectorBuffer();
    VectorBuffer(const VectorBuffer&) = delete;
    VectorBuffer& operator=(const VectorBuffer&) = delete;

    /**
     * A new memfd of at least size bytes, mapped for writing and sealed
     * against every other change.
     * @return null, with why set, when one cannot be made
     */
    static std::unique_ptr<VectorBuffer> make(size_t size, std::string* why);

    int fd() const { return mMemory.get(); }
    size_t capacity() const { return mCapacity; }
    uint8_t* data() const { return static_cast<uint8_t*>(mBase); }

  private:
    VectorBuffer() = default;

    android::base::unique_fd mMemory;
    void* mBase = nullptr;
    size_t mCapacity = 0;
};

class VectorBufferPool {
  public:
    /** Buffers up to this size are kept for the next vector; larger ones are freed after use. */
    static constexpr size_t kMaxKeptBytes = size_t{16} << 20;

    static VectorBufferPool& get();

    /** A buffer of at least size bytes: the kept one when it is large enough. */
    std::unique_ptr<VectorBuffer> take(size_t size, std::string* why) EXCLUDES(mLock);
    /** Keeps buffer for the next vector, in place of a smaller one kept before. */
    void give(std::unique_ptr<VectorBuffer> buffer) EXCLUDES(mLock);

  private:
    std::mutex mLock;
    std::unique_ptr<VectorBuffer> mKept GUARDED_BY(mLock);
};

}  // namespace android::hardware::details

#endif  // HIDL_VECTORBUFFER_H
