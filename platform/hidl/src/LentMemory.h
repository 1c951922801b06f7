// The memory behind LentBytes: a memfd mapped writable in the caller until a
// call sends it, then read-only and sealed against every change for good.
//
// A call's writer finds it by the address its vector starts at (find()), so
// the vector passes as the memfd itself, never copied. Sealing takes the
// caller's write access away first: F_SEAL_FUTURE_WRITE, then the writable
// mapping replaced in place by a read-only one (which that seal leaves
// unable to become writable), then F_SEAL_WRITE, which the kernel grants
// only when no writable mapping of the file is left anywhere (a child forked
// meanwhile holds one until it execs or ends). After that nobody can change
// the bytes: the service reads what the caller had written when it sent them.
//
// Thread-safe: seal() may race with itself; writing the bytes while a call
// sends them is the caller's fault (its writes fault once sealing started).
#ifndef HIDL_LENTMEMORY_H
#define HIDL_LENTMEMORY_H

#include <android-base/unique_fd.h>
#include <posix/ThreadAnnotations.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace android::hardware::details {

class LentMemory {
  public:
    /** The name its memfd carries (in /proc/PID/maps and the fd links). */
    static constexpr char kMemfdName[] = "hidl-lent-bytes";

    /**
     * A new memfd of size bytes (1 to kMaxBlobBytes), every page of it
     * present (a page never written would be a hole the receiver refuses),
     * mapped writable.
     * @return null, with why set, when one cannot be made
     */
    static std::shared_ptr<LentMemory> make(size_t size, std::string* why);
    /**
     * The lent memory whose bytes start at data and hold at least size;
     * null when data is not the start of any.
     */
    static std::shared_ptr<LentMemory> find(const uint8_t* data, size_t size);

    ~LentMemory();
    LentMemory(const LentMemory&) = delete;
    LentMemory& operator=(const LentMemory&) = delete;

    uint8_t* data() const { return static_cast<uint8_t*>(mBase); }
    size_t size() const { return mSize; }
    int fd() const { return mMemory.get(); }
    /** False once sealing started: the mapping is read-only from then on. */
    bool writable() const { return !mReadOnly.load(std::memory_order_acquire); }
    bool sealed() const { return mSealed.load(std::memory_order_acquire); }

    /**
     * Seals the bytes for good (nothing once they are). A sealing that fails
     * leaves them read-only and may be tried again.
     * @param why set when it fails
     */
    bool seal(std::string* why) EXCLUDES(mLock);

  private:
    LentMemory() = default;

    android::base::unique_fd mMemory;
    void* mBase = nullptr;
    size_t mSize = 0;
    // Held while sealing, so that one thread seals and the others wait for it.
    std::mutex mLock;
    std::atomic<bool> mReadOnly{false};
    std::atomic<bool> mSealed{false};
};

}  // namespace android::hardware::details

#endif  // HIDL_LENTMEMORY_H
