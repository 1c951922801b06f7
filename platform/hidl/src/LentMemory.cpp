#include "LentMemory.h"

#include <fcntl.h>
#include <hidl/TransportLimits.h>
#include <posix/NoDestructor.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <unordered_map>

namespace android::hardware::details {

namespace {

std::string failed(const char* what) {
    return std::string(what) + " failed: " + std::strerror(errno);
}

// The lent memories of this process by the address their bytes start at. A
// forked child keeps them: it inherits the mappings and the memfds too.
class LentMemoryRegistry {
  public:
    // The lock is taken before fork() and let go on each side after it,
    // which the analysis cannot follow across the three handlers.
    LentMemoryRegistry() {
        pthread_atfork([]() NO_THREAD_SAFETY_ANALYSIS { get().mLock.lock(); },
                       []() NO_THREAD_SAFETY_ANALYSIS { get().mLock.unlock(); },
                       []() NO_THREAD_SAFETY_ANALYSIS { get().mLock.unlock(); });
    }
    static LentMemoryRegistry& get() {
        static zylvndhal::posix::NoDestructor<LentMemoryRegistry> registry;
        return *registry;
    }

    void add(const uint8_t* base, const std::shared_ptr<LentMemory>& memory) EXCLUDES(mLock) {
        std::lock_guard<std::mutex> guard(mLock);
        mByBase[base] = memory;
        mCount.store(mByBase.size(), std::memory_order_release);
    }
    // Before the memory is unmapped: no other can start at base until then.
    void remove(const uint8_t* base) EXCLUDES(mLock) {
        std::lock_guard<std::mutex> guard(mLock);
        mByBase.erase(base);
        mCount.store(mByBase.size(), std::memory_order_release);
    }
    std::shared_ptr<LentMemory> find(const uint8_t* data) EXCLUDES(mLock) {
        // Most processes never lend: their vectors pass without the lock.
        if (mCount.load(std::memory_order_acquire) == 0) return nullptr;
        std::lock_guard<std::mutex> guard(mLock);
        auto found = mByBase.find(data);
        return found != mByBase.end() ? found->second.lock() : nullptr;
    }

  private:
    std::mutex mLock;
    std::unordered_map<const uint8_t*, std::weak_ptr<LentMemory>> mByBase GUARDED_BY(mLock);
    std::atomic<size_t> mCount{0};
};

}  // namespace

std::shared_ptr<LentMemory> LentMemory::make(size_t size, std::string* why) {
    if (size == 0 || size > kMaxBlobBytes) {
        *why = "cannot lend " + std::to_string(size) + " bytes: a byte vector holds 1 to " +
               std::to_string(kMaxBlobBytes);
        return nullptr;
    }
    std::shared_ptr<LentMemory> memory(new LentMemory());
    memory->mMemory.reset(memfd_create(kMemfdName, MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!memory->mMemory.ok()) {
        *why = failed("memfd_create for lent bytes");
        return nullptr;
    }
    if (ftruncate(memory->fd(), static_cast<off_t>(size)) != 0 ||
        fcntl(memory->fd(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW) != 0) {
        *why = failed("sizing the memfd of lent bytes");
        return nullptr;
    }
    // Populated: a page the caller never writes would otherwise stay a
    // hole, which the receiver refuses (its faults would fill it on its own
    // memory). All at once costs the kernel less than a fault per page.
    void* base =
            mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, memory->fd(), 0);
    if (base == MAP_FAILED) {
        *why = failed("mapping the memfd of lent bytes");
        return nullptr;
    }
    memory->mBase = base;
    memory->mSize = size;
    LentMemoryRegistry::get().add(memory->data(), memory);
    return memory;
}

std::shared_ptr<LentMemory> LentMemory::find(const uint8_t* data, size_t size) {
    if (data == nullptr) return nullptr;
    std::shared_ptr<LentMemory> memory = LentMemoryRegistry::get().find(data);
    return memory != nullptr && size <= memory->size() ? memory : nullptr;
}

LentMemory::~LentMemory() {
    if (mBase == nullptr) return;
    LentMemoryRegistry::get().remove(data());
    munmap(mBase, mSize);
}

bool LentMemory::seal(std::string* why) {
    if (sealed()) return true;
    std::lock_guard<std::mutex> guard(mLock);
    if (sealed()) return true;
    if (writable()) {
        // The caller's mapping keeps writing past this seal; nothing new can.
        if (fcntl(fd(), F_ADD_SEALS, F_SEAL_FUTURE_WRITE) != 0) {
            *why = failed("sealing lent bytes against new writers");
            return false;
        }
        // In place, so the caller's vector stays valid; under the seal the
        // new mapping can never be made writable (mprotect refuses).
        if (mmap(mBase, mSize, PROT_READ, MAP_SHARED | MAP_FIXED, fd(), 0) == MAP_FAILED) {
            *why = failed("mapping lent bytes read-only");
            return false;
        }
        mReadOnly.store(true, std::memory_order_release);
    }
    if (fcntl(fd(), F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
        *why = errno == EBUSY ? std::string(
                                        "lent bytes are still mapped for writing (by a child "
                                        "forked before they were sent?) or pinned for I/O")
                              : failed("sealing lent bytes against writing");
        return false;
    }
    mSealed.store(true, std::memory_order_release);
    return true;
}

}  // namespace android::hardware::details
