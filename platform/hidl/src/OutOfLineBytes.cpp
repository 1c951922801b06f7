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

bool refuse(std::string* why, std::string text) {
    *why = std::move(text);
    return false;
}

}  // namespace

MappedMemfd& MappedMemfd::operator=(MappedMemfd&& other) noexcept {
    if (this == &other) return *this;
    reset();
    mBase = other.mBase;
    mLength = other.mLength;
    mDevice = other.mDevice;
    mInode = other.mInode;
    other.mBase = nullptr;
    other.mLength = 0;
    return *this;
}

bool MappedMemfd::map(const android::base::unique_fd& memory, size_t length, std::string* why) {
    const int seals = fcntl(memory.get(), F_GET_SEALS);
    if (seals < 0) return refuse(why, "byte vector's fd is no memfd");
    // A cut under the mapping would be a SIGBUS in the reader; a hole, punched
    // or left, would be filled by the reader's faults, on the reader's memory.
    if ((seals & F_SEAL_SHRINK) == 0 || (seals & (F_SEAL_WRITE | F_SEAL_FUTURE_WRITE)) == 0) {
        return refuse(why, "byte vector's memfd is not sealed against shrinking and writing");
    }
    struct stat st = {};
    if (fstat(memory.get(), &st) != 0) {
        return refuse(why,
                      std::string("byte vector's memfd: fstat failed: ") + std::strerror(errno));
    }
    if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) < length) {
        return refuse(why, "byte vector of " + std::to_string(length) + " bytes in a memfd of " +
                                   std::to_string(st.st_size) + " bytes");
    }
    // The sender's memory for the next vector is its last one, as a rule. Its
    // bytes up to mLength had no hole when it was mapped, and none can be
    // punched since: the seals refuse it.
    if (mBase != nullptr && st.st_dev == mDevice && st.st_ino == mInode && mLength >= length) {
        return true;
    }
    reset();
    if (length == 0) return true;
    // Changes the sender's file offset too: senders write through a mapping.
    const off_t hole = lseek(memory.get(), 0, SEEK_HOLE);
    if (hole < 0 || static_cast<uint64_t>(hole) < length) {
        return refuse(why, "byte vector of " + std::to_string(length) +
                                   " bytes in a memfd with a hole at byte " + std::to_string(hole));
    }
    // Populated at once: the reader then copies from it without a fault per page.
    void* base = mmap(nullptr, length, PROT_READ, MAP_SHARED | MAP_POPULATE, memory.get(), 0);
    if (base == MAP_FAILED) {
        return refuse(why,
                      std::string("byte vector's memfd: mmap failed: ") + std::strerror(errno));
    }
    mBase = base;
    mLength = length;
    mDevice = st.st_dev;
    mInode = st.st_ino;
    return true;
}

void MappedMemfd::reset() {
    if (mBase != nullptr) munmap(mBase, mLength);
    mBase = nullptr;
    mLength = 0;
}

OutOfLineBytes& OutOfLineBytes::operator=(OutOfLineBytes&& other) noexcept {
    if (this == &other) return *this;
    mHeap = std::move(other.mHeap);
    mMapping = std::move(other.mMapping);
    // The pointer stays valid because moving the owners changes neither the heap block's address
    // nor the mapping's.
    mData = other.mData;
    mSize = other.mSize;
    other.mData = nullptr;
    other.mSize = 0;
    return *this;
}

bool OutOfLineBytes::allocate(size_t size) {
    reset();
    if (size == 0) return true;
    // The bytes are left uninitialised for the caller to fill; when memory runs out the object
    // stays empty.
    mHeap.reset(new (std::nothrow) uint8_t[size]);
    if (mHeap == nullptr) return false;
    mData = mHeap.get();
    mSize = size;
    return true;
}

void OutOfLineBytes::borrow(const MappedMemfd& mapping, size_t size) {
    reset();
    // Nothing is owned here: the mapping must outlive this object's use of it and cover size
    // bytes. The cast only fits the type of mData, as the pages are mapped without write access.
    mData = const_cast<uint8_t*>(mapping.data());
    mSize = size;
}

void OutOfLineBytes::adopt(MappedMemfd mapping, size_t size) {
    reset();
    mMapping = std::move(mapping);
    // Read from mMapping after the move, since the parameter no longer holds the mapping.
    mData = const_cast<uint8_t*>(mMapping.data());
    mSize = size;
}

void OutOfLineBytes::giveTo(hidl_vec<uint8_t>* value) {
    if (mSize == 0) {
        *value = hidl_vec<uint8_t>();
        return;
    }
    if (mHeap == nullptr) {
        // The mapping is not handed over, so value is valid only while the mapping lives, and this
        // object keeps its pointer and size.
        value->setToExternal(mData, mSize, /*shouldOwn=*/false);
        return;
    }
    // The heap block now belongs to value; clearing the pointer and size below leaves this object
    // empty.
    value->setToExternal(mHeap.release(), mSize, /*shouldOwn=*/true);
    mData = nullptr;
    mSize = 0;
}

void OutOfLineBytes::reset() {
    mHeap.reset();
    mMapping.reset();
    mData = nullptr;
    mSize = 0;
}

}  // namespace android::hardware::details
