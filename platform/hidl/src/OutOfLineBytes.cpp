#include <fcntl.h>
#include <hidl/transport/OutOfLineBytes.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace android::hardware::details {

namespace {

// What the reader needs of the sender's memfd: bytes that can neither change
// nor be cut off while they are mapped (a cut would be a SIGBUS).
constexpr int kRequiredSeals = F_SEAL_WRITE | F_SEAL_SHRINK;
constexpr int kSenderSeals = F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL;

bool refuse(std::string* why, std::string text) {
    *why = std::move(text);
    return false;
}

}  // namespace

OutOfLineBytes& OutOfLineBytes::operator=(OutOfLineBytes&& other) noexcept {
    if (this == &other) return *this;
    reset();
    mHeap = std::move(other.mHeap);
    mMapping = other.mMapping;
    mMappingLength = other.mMappingLength;
    mData = other.mData;
    mSize = other.mSize;
    other.mMapping = nullptr;
    other.mMappingLength = 0;
    other.mData = nullptr;
    other.mSize = 0;
    return *this;
}

bool OutOfLineBytes::allocate(size_t size) {
    reset();
    if (size == 0) return true;
    mHeap.reset(new (std::nothrow) uint8_t[size]);
    if (mHeap == nullptr) return false;
    mData = mHeap.get();
    mSize = size;
    return true;
}

bool OutOfLineBytes::map(const android::base::unique_fd& memory, size_t size, std::string* why) {
    reset();
    const int seals = fcntl(memory.get(), F_GET_SEALS);
    if (seals < 0) return refuse(why, "byte vector's fd is no memfd");
    if ((seals & kRequiredSeals) != kRequiredSeals) {
        return refuse(why, "byte vector's memfd is not sealed against writing and shrinking");
    }
    struct stat st = {};
    if (fstat(memory.get(), &st) != 0) {
        return refuse(why,
                      std::string("byte vector's memfd: fstat failed: ") + std::strerror(errno));
    }
    if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) != size) {
        return refuse(why, "byte vector of " + std::to_string(size) + " bytes in a memfd of " +
                                   std::to_string(st.st_size) + " bytes");
    }
    if (size == 0) return true;
    // Populated at once: the reader then copies from it without a fault per page.
    void* mapping = mmap(nullptr, size, PROT_READ, MAP_SHARED | MAP_POPULATE, memory.get(), 0);
    if (mapping == MAP_FAILED) {
        return refuse(why,
                      std::string("byte vector's memfd: mmap failed: ") + std::strerror(errno));
    }
    mMapping = mapping;
    mMappingLength = size;
    mData = static_cast<uint8_t*>(mapping);
    mSize = size;
    return true;
}

void OutOfLineBytes::giveTo(hidl_vec<uint8_t>* value) {
    if (mSize == 0) {
        *value = hidl_vec<uint8_t>();
        return;
    }
    if (mMapping != nullptr) {
        value->setToExternal(mData, mSize, /*shouldOwn=*/false);
        return;
    }
    value->setToExternal(mHeap.release(), mSize, /*shouldOwn=*/true);
    mData = nullptr;
    mSize = 0;
}

void OutOfLineBytes::reset() {
    if (mMapping != nullptr) munmap(mMapping, mMappingLength);
    mMapping = nullptr;
    mMappingLength = 0;
    mHeap.reset();
    mData = nullptr;
    mSize = 0;
}

android::base::unique_fd makeSealedMemory(const void* data, size_t size, std::string* why) {
    android::base::unique_fd memory(
            memfd_create("hidl-byte-vector", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (memory < 0) {
        *why = std::string("memfd_create failed: ") + std::strerror(errno);
        return {};
    }
    // One copy, by the kernel, into pages that the receiver maps as they are.
    const auto* bytes = static_cast<const uint8_t*>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t written = write(memory.get(), bytes + done, size - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            *why = std::string("writing a byte vector's memfd failed: ") +
                   std::strerror(written < 0 ? errno : EIO);
            return {};
        }
        done += static_cast<size_t>(written);
    }
    if (fcntl(memory.get(), F_ADD_SEALS, kSenderSeals) != 0) {
        *why = std::string("sealing a byte vector's memfd failed: ") + std::strerror(errno);
        return {};
    }
    return memory;
}

}  // namespace android::hardware::details
