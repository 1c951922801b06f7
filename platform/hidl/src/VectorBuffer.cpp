/*
 * Makes sealed, mapped memfds for long byte vectors and keeps at most one of them for reuse. A
 * sender takes a buffer from the pool, which makes a new one when the kept one is missing or too
 * small, and gives it back after use.
 */
#include "VectorBuffer.h"

#include <fcntl.h>
#include <posix/NoDestructor.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace android::hardware::details {

namespace {

// Capacities are whole units of this, so that vectors of about one size share a buffer.
constexpr size_t kCapacityUnit = size_t{1} << 20;

std::string failed(const char* what) {
    return std::string(what) + " failed: " + std::strerror(errno);
}

}  // namespace

VectorBuffer::~VectorBuffer() {
    if (mBase != nullptr) munmap(mBase, mCapacity);
}

std::unique_ptr<VectorBuffer> VectorBuffer::make(size_t size, std::string* why) {
    std::unique_ptr<VectorBuffer> buffer(new VectorBuffer());
    // Rounds up to whole units: 1048577 bytes become 2097152.
    const size_t capacity = (size + kCapacityUnit - 1) / kCapacityUnit * kCapacityUnit;
    buffer->mMemory.reset(memfd_create("hidl-byte-vector", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!buffer->mMemory.ok()) {
        *why = failed("memfd_create for a byte vector");
        return nullptr;
    }
    if (ftruncate(buffer->fd(), static_cast<off_t>(capacity)) != 0) {
        *why = failed("sizing a byte vector's memfd");
        return nullptr;
    }
    // Must come before the seals, which forbid any later writable mapping.
    void* base = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_SHARED, buffer->fd(), 0);
    if (base == MAP_FAILED) {
        *why = failed("mapping a byte vector's memfd");
        return nullptr;
    }
    // Set before sealing, so that the destructor unmaps the memory if sealing fails.
    buffer->mBase = base;
    buffer->mCapacity = capacity;
    // Fixed in size for good, and written only through this mapping: the
    // receiver may keep its own mapping, and no hole can be punched under it.
    if (fcntl(buffer->fd(), F_ADD_SEALS,
              F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_FUTURE_WRITE | F_SEAL_SEAL) != 0) {
        *why = failed("sealing a byte vector's memfd");
        return nullptr;
    }
    return buffer;
}

VectorBufferPool& VectorBufferPool::get() {
    static zylvndhal::posix::NoDestructor<VectorBufferPool> pool;
    return *pool;
}

std::unique_ptr<VectorBuffer> VectorBufferPool::take(size_t size, std::string* why) {
    {
        std::lock_guard<std::mutex> guard(mLock);
        if (mKept != nullptr && mKept->capacity() >= size) return std::move(mKept);
    }
    // Made outside the lock, so other threads need not wait for the system calls.
    return VectorBuffer::make(size, why);
}

void VectorBufferPool::give(std::unique_ptr<VectorBuffer> buffer) {
    if (buffer == nullptr || buffer->capacity() > kMaxKeptBytes) return;
    // Declared before the guard and so destroyed after it: the replaced buffer is unmapped with
    // the lock released.
    std::unique_ptr<VectorBuffer> dropped;
    std::lock_guard<std::mutex> guard(mLock);
    if (mKept == nullptr || mKept->capacity() <= buffer->capacity()) {
        dropped = std::move(mKept);
        mKept = std::move(buffer);
    }
}

}  // namespace android::hardware::details
