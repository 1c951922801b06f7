/*
 * Encodes call arguments into a frame's payload and decodes them again, as plain fields with no
 * type tags, so a reader must ask for the same types in the order they were written. The first
 * byte vector is treated apart on both sides: only its length goes inline, and its bytes travel
 * out of line or in a memfd. Each side keeps the first error it meets. Decoding ends with
 * finish(), which succeeds only if the payload, the out-of-line bytes and the fds were all used
 * up.
 */
#include <hidl/transport/Wire.h>

#include <cstring>

#include "LentMemory.h"
#include "VectorBuffer.h"

namespace android::hardware::details {

using ::android::hidl::base::V1_0::DebugInfo;

WireWriter::WireWriter() = default;
WireWriter::~WireWriter() = default;
WireWriter::WireWriter(WireWriter&& other) noexcept = default;
WireWriter& WireWriter::operator=(WireWriter&& other) noexcept = default;

// mFds still lists the buffer's raw fd afterwards, so the frame must have been sent before the
// buffer goes back for reuse.
void WireWriter::recycleOutOfLine() const {
    VectorBufferPool::get().give(std::move(mVectorBuffer));
}

void WireWriter::writeRaw(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    mBytes.insert(mBytes.end(), bytes, bytes + size);
}

// A value equal to the limit passes. On failure the caller skips its argument, so a writer with
// mError set holds an incomplete payload.
bool WireWriter::checkLimit(size_t value, size_t limit, const char* what) {
    if (value <= limit) return true;
    if (mError.empty()) {
        mError = std::string(what) + " of " + std::to_string(value) + " exceeds the limit of " +
                 std::to_string(limit);
    }
    return false;
}

// The layout is a 4-byte length, then the bytes: "abc" takes 7 bytes. The limit also keeps the
// cast to 32 bits lossless.
void WireWriter::writeBytes(const void* data, size_t size) {
    if (!checkLimit(size, kMaxBlobBytes, "string or byte vector")) return;
    writeUint32(static_cast<uint32_t>(size));
    if (size != 0) writeRaw(data, size);
}

// Stops at the first block that cannot be sealed, leaving those after it in the list untouched.
bool WireWriter::sealLentBytes(std::string* why) const {
    for (const std::shared_ptr<LentMemory>& lent : mLentMemories) {
        if (!lent->seal(why)) return false;
    }
    return true;
}

void WireWriter::writeByteVector(const hidl_vec<uint8_t>& value) {
    // Lent bytes are sealed whichever way they travel, once the frame is sent.
    std::shared_ptr<LentMemory> lent = LentMemory::find(value.data(), value.size());
    if (lent != nullptr) mLentMemories.push_back(lent);
    // The out-of-line slot is taken, so this vector goes inline with a string's layout.
    if (mHasOutOfLine) {
        writeBytes(value.data(), value.size());
        return;
    }
    if (!checkLimit(value.size(), kMaxBlobBytes, "string or byte vector")) return;
    if (value.size() > kMaxStreamedVectorBytes) {
        // The memfd will need one fd slot. Testing for it first means a full frame gets neither
        // the fd nor a length.
        if (!checkLimit(mFds.size() + 1, kMaxFrameFds, "frame fd count")) return;
        writeInMemory(value, std::move(lent));
        // writeInMemory() reports failure only by leaving this flag unset; no length may then be
        // written for bytes that will not come.
        if (!mOutOfLineInMemory) return;
    }
    writeUint32(static_cast<uint32_t>(value.size()));
    // An empty vector takes the slot too, matching the reader, which treats its first vector as
    // out of line whatever the length.
    mHasOutOfLine = true;
    // A pointer, not a copy: the caller's vector must stay alive and unchanged until the frame is
    // sent.
    mOutOfLine = value.data();
    mOutOfLineSize = value.size();
}

// The memfd goes as the frame's last fd; its first value.size() bytes are the vector.
void WireWriter::writeInMemory(const hidl_vec<uint8_t>& value, std::shared_ptr<LentMemory> lent) {
    // The bytes already lie in a memfd, so nothing is copied. The reference kept in mLentMemories
    // holds the block after this parameter is gone.
    if (lent != nullptr) {
        mFds.push_back(lent->fd());
        mOutOfLineInMemory = true;
        return;
    }
    std::string why;
    mVectorBuffer = VectorBufferPool::get().take(value.size(), &why);
    if (mVectorBuffer == nullptr) {
        if (mError.empty()) mError = why;
        return;
    }
    std::memcpy(mVectorBuffer->data(), value.data(), value.size());
    mFds.push_back(mVectorBuffer->fd());
    mOutOfLineInMemory = true;
}

// The fd is stored as a plain number, so its owner must keep it open until the frame is sent. With
// a memfd 9 in place, adding 5 to {3, 9} gives {3, 5, 9}.
void WireWriter::addFd(int fd) {
    // The byte vector's memfd stays the frame's last fd, where the reader looks for it.
    mFds.insert(mOutOfLineInMemory ? mFds.end() - 1 : mFds.end(), fd);
}

void WireWriter::writeStringList(const hidl_vec<hidl_string>& values) {
    if (!checkLimit(values.size(), kMaxListElements, "string list")) return;
    writeUint32(static_cast<uint32_t>(values.size()));
    for (const hidl_string& value : values) writeString(value);
}

// Hashes have a fixed size and carry no length of their own: three of them take 4 + 96 = 100
// bytes.
void WireWriter::writeHashList(const hidl_vec<hidl_array<uint8_t, 32>>& values) {
    if (!checkLimit(values.size(), kMaxListElements, "hash list")) return;
    writeUint32(static_cast<uint32_t>(values.size()));
    for (const auto& hash : values) writeRaw(hash.data(), hash.size());
}

void WireWriter::writeHandle(const native_handle_t* handle) {
    writeBool(handle != nullptr);
    if (handle == nullptr) return;
    // The signs are tested before the casts, which would turn -1 into a huge size_t. The last test
    // counts the fds earlier arguments have already added.
    if (handle->numFds < 0 || handle->numInts < 0 ||
        !checkLimit(static_cast<size_t>(handle->numFds), kMaxFrameFds, "handle fd count") ||
        !checkLimit(static_cast<size_t>(handle->numInts), kMaxHandleInts, "handle int count") ||
        !checkLimit(mFds.size() + static_cast<size_t>(handle->numFds), kMaxFrameFds,
                    "frame fd count")) {
        // checkLimit() has already set a text for its own failures, so an empty mError here can
        // only mean a negative count.
        if (mError.empty()) mError = "native handle with a negative count";
        return;
    }
    writeUint32(static_cast<uint32_t>(handle->numFds));
    writeUint32(static_cast<uint32_t>(handle->numInts));
    // data holds the fds first, then the ints: with 2 fds and 3 ints, data[0] and data[1] go
    // beside the payload and data[2] to data[4] into it.
    for (int i = 0; i < handle->numFds; ++i) addFd(handle->data[i]);
    for (int i = 0; i < handle->numInts; ++i) writeInt32(handle->data[handle->numFds + i]);
}

void WireWriter::writeDebugInfo(const DebugInfo& info) {
    writeInt32(info.pid);
    writeUint64(info.ptr);
}

// A successful status is just the two integers. readStatus() relies on the exception code to know
// whether a message follows.
void WireWriter::writeStatus(const Status& status) {
    writeInt32(status.exceptionCode());
    writeInt32(status.transactionError());
    if (!status.isOk()) writeString(status.exceptionMessage());
}

bool WireReader::fail(const std::string& why) {
    if (mError.empty()) mError = why;
    return false;
}

// Once one read has failed, later ones fail too, so callers may chain reads. mOffset never passes
// mSize, so the subtraction cannot wrap, whereas mOffset + size could.
bool WireReader::readRaw(void* data, size_t size) {
    if (failed()) return false;
    if (mSize - mOffset < size) return fail("frame ends inside an argument");
    std::memcpy(data, mData + mOffset, size);
    mOffset += size;
    return true;
}

bool WireReader::readLength(uint32_t limit, const char* what, uint32_t* length) {
    if (!readUint32(length)) return false;
    if (*length > limit) {
        return fail(std::string(what) + " of " + std::to_string(*length) +
                    " exceeds the limit of " + std::to_string(limit));
    }
    return true;
}

bool WireReader::readBool(bool* value) {
    uint8_t byte = 0;
    if (!readRaw(&byte, sizeof(byte))) return false;
    // Only 0 and 1 are accepted, so a reader that is out of step with the writer is more likely to
    // be noticed.
    if (byte > 1) return fail("boolean of value " + std::to_string(byte));
    *value = byte == 1;
    return true;
}

bool WireReader::readString(hidl_string* value) {
    uint32_t length = 0;
    if (!readLength(kMaxBlobBytes, "string", &length)) return false;
    if (mSize - mOffset < length) return fail("string longer than the rest of the frame");
    // The string refers to the frame's own bytes, so the payload must outlive it.
    value->setToExternal(reinterpret_cast<const char*>(mData + mOffset), length);
    mOffset += length;
    return true;
}

// The length written inline must equal the out-of-line bytes that came: 10 announced with 8
// present fails. No out-of-line part counts as 0 bytes.
bool WireReader::takeOutOfLine(uint32_t length, hidl_vec<uint8_t>* value) {
    mOutOfLineTaken = true;
    const size_t outOfLineSize = mOutOfLine != nullptr ? mOutOfLine->size() : 0;
    if (length != outOfLineSize) {
        return fail("byte vector of " + std::to_string(length) + " bytes, but " +
                    std::to_string(outOfLineSize) + " out-of-line bytes");
    }
    // mOutOfLine may be null here, so an empty vector is made without it.
    if (length == 0) {
        *value = hidl_vec<uint8_t>();
    } else {
        mOutOfLine->giveTo(value);
    }
    return true;
}

bool WireReader::readByteVector(hidl_vec<uint8_t>* value) {
    uint32_t length = 0;
    if (!readLength(kMaxBlobBytes, "byte vector", &length)) return false;
    if (!mOutOfLineTaken) return takeOutOfLine(length, value);
    if (mSize - mOffset < length) return fail("byte vector longer than the rest of the frame");
    value->setToExternal(const_cast<uint8_t*>(mData + mOffset), length);
    mOffset += length;
    return true;
}

bool WireReader::readStringList(hidl_vec<hidl_string>* values) {
    uint32_t count = 0;
    if (!readLength(kMaxListElements, "string list", &count)) return false;
    // Every element takes at least its 4-byte length.
    if ((mSize - mOffset) / sizeof(uint32_t) < count)
        return fail("string list longer than the frame");
    // Allocated only after the count was checked against the bytes left: 40 bytes can hold at most
    // 10 strings, so a count of 11 has failed by now. The caller's list changes only on success.
    hidl_vec<hidl_string> result(count);
    for (hidl_string& value : result) {
        if (!readString(&value)) return false;
    }
    *values = std::move(result);
    return true;
}

bool WireReader::readHashList(hidl_vec<hidl_array<uint8_t, 32>>* values) {
    uint32_t count = 0;
    if (!readLength(kMaxListElements, "hash list", &count)) return false;
    // Dividing avoids an overflowing product: 100 bytes left allow 3 hashes, and a count of 4
    // fails.
    if ((mSize - mOffset) / 32 < count) return fail("hash list longer than the frame");
    hidl_vec<hidl_array<uint8_t, 32>> result(count);
    for (auto& hash : result) {
        if (!readRaw(hash.data(), hash.size())) return false;
    }
    *values = std::move(result);
    return true;
}

bool WireReader::readNativeHandle(NativeHandlePtr* handle) {
    bool present = false;
    if (!readBool(&present)) return false;
    if (!present) {
        handle->reset();
        return true;
    }
    uint32_t numFds = 0;
    uint32_t numInts = 0;
    if (!readLength(kMaxFrameFds, "handle fd count", &numFds) ||
        !readLength(kMaxHandleInts, "handle int count", &numInts)) {
        return false;
    }
    const size_t fdsLeft = mFds != nullptr ? mFds->size() - mNextFd : 0;
    if (numFds > fdsLeft) return fail("handle needs more fds than the frame carries");
    if ((mSize - mOffset) / sizeof(int32_t) < numInts)
        return fail("handle ints past the frame end");
    NativeHandlePtr result(
            native_handle_create(static_cast<int>(numFds), static_cast<int>(numInts)));
    if (result == nullptr) return fail("out of memory for a native handle");
    // Until filled, the slots must not hold fds that the deleter would close.
    for (uint32_t i = 0; i < numFds; ++i) result->data[i] = -1;
    // Ownership passes from the frame to the handle, whose deleter closes the fds if it is
    // dropped.
    for (uint32_t i = 0; i < numFds; ++i) result->data[i] = (*mFds)[mNextFd++].release();
    for (uint32_t i = 0; i < numInts; ++i) {
        int32_t value = 0;
        // The result can be ignored because the room for all the ints was checked before the
        // handle was created.
        readInt32(&value);
        result->data[numFds + i] = value;
    }
    *handle = std::move(result);
    return true;
}

bool WireReader::readHandle(hidl_handle* handle) {
    NativeHandlePtr native;
    if (!readNativeHandle(&native)) return false;
    handle->setTo(native.release(), /*shouldOwn=*/true);
    return true;
}

bool WireReader::readDebugInfo(DebugInfo* info) {
    return readInt32(&info->pid) && readUint64(&info->ptr);
}

bool WireReader::readStatus(Status* status) {
    int32_t exception = 0;
    int32_t error = 0;
    if (!readInt32(&exception) || !readInt32(&error)) return false;
    if (exception == Status::EX_NONE) {
        *status = Status::ok();
        return true;
    }
    hidl_string message;
    if (!readString(&message)) return false;
    // Only this exception carries a status_t. An error of OK becomes UNKNOWN_ERROR, so a failed
    // call cannot decode as a success.
    if (exception == Status::EX_TRANSACTION_FAILED) {
        *status = Status::fromStatusT(error == OK ? UNKNOWN_ERROR : error, message.c_str());
    } else {
        *status = Status::fromExceptionCode(exception, message.c_str());
    }
    return true;
}

bool WireReader::finish() {
    if (failed()) return false;
    if (mOffset != mSize) {
        return fail(std::to_string(mSize - mOffset) + " bytes after the last argument");
    }
    const size_t outOfLineSize = mOutOfLine != nullptr ? mOutOfLine->size() : 0;
    // Catches a frame that brought out-of-line bytes to a call without a byte vector argument.
    if (!mOutOfLineTaken && outOfLineSize != 0) {
        return fail(std::to_string(outOfLineSize) + " out-of-line bytes no argument uses");
    }
    const size_t fdCount = mFds != nullptr ? mFds->size() : 0;
    if (mNextFd != fdCount) {
        return fail("frame carries " + std::to_string(fdCount) + " fds, its arguments use " +
                    std::to_string(mNextFd));
    }
    return true;
}

}  // namespace android::hardware::details
