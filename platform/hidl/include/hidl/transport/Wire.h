// The byte layout of the socket transport: frame header, limits, reserved
// codes of the base interface, and the writer and reader of a frame's payload.
//
// Everything that arrives from a peer is untrusted: the reader checks every
// length and count against what is left in the frame and against the limits
// below before it allocates. Writers and readers are not thread-safe; each
// belongs to one call.
#ifndef HIDL_TRANSPORT_WIRE_H
#define HIDL_TRANSPORT_WIRE_H

#include <android-base/unique_fd.h>
#include <android/hidl/base/1.0/types.h>
#include <hidl/HidlSupport.h>
#include <hidl/MQDescriptor.h>
#include <hidl/Status.h>
#include <hidl/TransportLimits.h>
#include <hidl/transport/OutOfLineBytes.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace android::hardware::details {

/** "ZHF3": first word of every frame. */
constexpr uint32_t kFrameMagic = 0x5a484633;
/**
 * Fixed-size start of every frame. The inline payload follows it, then the
 * out-of-line bytes: those of the frame's first byte vector, which thus move
 * between the caller's and the callee's vector without passing through the
 * inline buffer. A first byte vector longer than kMaxStreamedVectorBytes is
 * not on the stream at all: it comes in a sealed memfd, the frame's last fd
 * (counted in fdCount), and outOfLineSize is its length.
 */
struct FrameHeader {
    uint32_t magic = kFrameMagic;
    /** A request: the method's code. A reply: kReplyCode. */
    uint32_t code = 0;
    uint32_t payloadSize = 0;
    uint32_t fdCount = 0;
    uint32_t outOfLineSize = 0;

    /** The out-of-line bytes come in a memfd rather than on the stream. */
    bool outOfLineInMemory() const { return outOfLineSize > kMaxStreamedVectorBytes; }
    /** The out-of-line bytes that follow the payload on the stream. */
    uint32_t streamedOutOfLine() const { return outOfLineInMemory() ? 0 : outOfLineSize; }
};
static_assert(sizeof(FrameHeader) == kFrameHeaderBytes);

/** Code of every reply frame. */
constexpr uint32_t kReplyCode = 0;
/**
 * Code of the one frame a service sends on a connection it will not serve
 * (a connection limit): its payload is the limit's text, at most
 * kMaxRefusalTextBytes bytes without a terminating NUL, e.g. "64 connections
 * from this process"; the service then closes the connection.
 */
constexpr uint32_t kRefusalCode = 0x00f0ff00;
constexpr uint32_t kMaxRefusalTextBytes = 256;
/** Interface methods are numbered by position from 1; base methods use these. */
enum BaseCode : uint32_t {
    kFirstBaseCode = 0x00f00000,
    kPingCode = kFirstBaseCode,
    kInterfaceChainCode,
    kInterfaceDescriptorCode,
    kGetHashChainCode,
    kGetDebugInfoCode,
    kDebugCode,
    kNotifySyspropsChangedCode,
    kSetHALInstrumentationCode,
    kLastBaseCode = kSetHALInstrumentationCode,
};

/** Closes and deletes a native handle that no one else owns. */
struct NativeHandleDeleter {
    void operator()(native_handle_t* handle) const {
        native_handle_close(handle);
        native_handle_delete(handle);
    }
};
using NativeHandlePtr = std::unique_ptr<native_handle_t, NativeHandleDeleter>;

/** A frame as it travels: code, payload bytes and the fds that came with it. */
struct Frame {
    uint32_t code = 0;
    std::vector<uint8_t> payload;
    /** The bytes of the first byte vector, which its vector adopts or borrows. */
    OutOfLineBytes outOfLine;
    /** The fds of the arguments (a byte vector's memfd is not among them). */
    std::vector<android::base::unique_fd> fds;
};

class LentMemory;
class VectorBuffer;

/**
 * Writes the payload of one frame. Fds and the bytes of the first byte
 * vector are borrowed: they must stay valid until the frame is sent; a first
 * byte vector longer than kMaxStreamedVectorBytes is copied once, into a
 * memfd of the process's (VectorBuffer) that the writer holds and sends as
 * the frame's last fd, unless its bytes are lent (LentBytes): then their own
 * memfd goes. Lent bytes, whichever way they travel, are sealed when the
 * frame is about to be sent (sealLentBytes()).
 * A value beyond the limits is not written; the writer fails instead, so a
 * call never sends what the peer must refuse.
 */
class WireWriter {
  public:
    WireWriter();
    ~WireWriter();
    WireWriter(WireWriter&& other) noexcept;
    WireWriter& operator=(WireWriter&& other) noexcept;
    WireWriter(const WireWriter&) = delete;
    WireWriter& operator=(const WireWriter&) = delete;

    void writeUint32(uint32_t value) { writeRaw(&value, sizeof(value)); }
    void writeInt32(int32_t value) { writeRaw(&value, sizeof(value)); }
    void writeUint64(uint64_t value) { writeRaw(&value, sizeof(value)); }
    void writeBool(bool value) { writeUint8(value ? 1 : 0); }
    void writeUint8(uint8_t value) { mBytes.push_back(value); }
    /** Length-prefixed bytes, at most kMaxBlobBytes. */
    void writeBytes(const void* data, size_t size);
    void writeString(const hidl_string& value) { writeBytes(value.c_str(), value.size()); }
    /**
     * The first one goes out of line: its length inline, its bytes after the
     * payload or in a sealed memfd.
     */
    void writeByteVector(const hidl_vec<uint8_t>& value);
    void writeStringList(const hidl_vec<hidl_string>& values);
    void writeHashList(const hidl_vec<hidl_array<uint8_t, 32>>& values);
    /** A handle's fds go with the frame; a null handle is written as absent. */
    void writeHandle(const native_handle_t* handle);
    template <MQFlavor flavor>
    void writeQueueDescriptor(const MQDescriptor<uint8_t, flavor>& descriptor);
    void writeDebugInfo(const ::android::hidl::base::V1_0::DebugInfo& info);
    /** The status part that opens every reply. */
    void writeStatus(const Status& status);

    /** The inline payload. */
    const std::vector<uint8_t>& bytes() const { return mBytes; }
    /** The out-of-line bytes to send after the payload; null when they go in a memfd. */
    const uint8_t* outOfLine() const { return mOutOfLineInMemory ? nullptr : mOutOfLine; }
    /** The length of the first byte vector, wherever its bytes travel. */
    size_t outOfLineSize() const { return mOutOfLineSize; }
    /** Every fd the frame carries, the byte vector's memfd last. */
    const std::vector<int>& fds() const { return mFds; }
    /**
     * The call that sent this frame was answered, so its peer reads the
     * vector's memfd no more: it may carry the process's next long vector.
     */
    void recycleOutOfLine() const;
    /**
     * Seals the lent bytes the frame carries against every change, before
     * it is sent (nothing when there are none, or they are sealed already).
     * @param why set when one cannot be sealed: the frame must not go
     */
    bool sealLentBytes(std::string* why) const;
    /** True when a value exceeded a limit; error() says which. */
    bool failed() const { return !mError.empty(); }
    const std::string& error() const { return mError; }

  private:
    void writeRaw(const void* data, size_t size);
    bool checkLimit(size_t value, size_t limit, const char* what);
    void addFd(int fd);
    void writeInMemory(const hidl_vec<uint8_t>& value, std::shared_ptr<LentMemory> lent);

    std::vector<uint8_t> mBytes;
    bool mHasOutOfLine = false;
    bool mOutOfLineInMemory = false;
    const uint8_t* mOutOfLine = nullptr;
    size_t mOutOfLineSize = 0;
    // Mutable: the buffer is the process's, lent to this frame, not part of its value.
    mutable std::unique_ptr<VectorBuffer> mVectorBuffer;
    // The lent bytes of the frame's vectors, held while it lives (the first
    // long one's memfd is among its fds).
    std::vector<std::shared_ptr<LentMemory>> mLentMemories;
    std::vector<int> mFds;
    std::string mError;
};

/**
 * Reads the payload of one frame. Every read answers false once the frame
 * is found malformed, and the reader stays failed; error() says why.
 */
class WireReader {
  public:
    /** A payload without out-of-line bytes. */
    WireReader(const uint8_t* data, size_t size, std::vector<android::base::unique_fd>* fds)
        : mData(data), mSize(size), mFds(fds) {}
    /** The first byte vector read takes the frame's out-of-line bytes. */
    explicit WireReader(Frame& frame)
        : mData(frame.payload.data()),
          mSize(frame.payload.size()),
          mFds(&frame.fds),
          mOutOfLine(&frame.outOfLine) {}

    bool readUint32(uint32_t* value) { return readRaw(value, sizeof(*value)); }
    bool readInt32(int32_t* value) { return readRaw(value, sizeof(*value)); }
    bool readUint64(uint64_t* value) { return readRaw(value, sizeof(*value)); }
    /** Only 0 and 1 are booleans. */
    bool readBool(bool* value);
    bool readString(hidl_string* value);
    bool readByteVector(hidl_vec<uint8_t>* value);
    bool readStringList(hidl_vec<hidl_string>* values);
    bool readHashList(hidl_vec<hidl_array<uint8_t, 32>>* values);
    /** A handle that owns its native handle and the frame's next fds. */
    bool readHandle(hidl_handle* handle);
    /** The descriptor owns the handle it was sent with. */
    template <MQFlavor flavor>
    bool readQueueDescriptor(std::unique_ptr<MQDescriptor<uint8_t, flavor>>* descriptor);
    bool readDebugInfo(::android::hidl::base::V1_0::DebugInfo* info);
    bool readStatus(Status* status);

    /** True when every byte and every fd of the frame was read and nothing failed. */
    bool finish();
    bool failed() const { return !mError.empty(); }
    const std::string& error() const { return mError; }

  private:
    bool readRaw(void* data, size_t size);
    bool readLength(uint32_t limit, const char* what, uint32_t* length);
    bool takeOutOfLine(uint32_t length, hidl_vec<uint8_t>* value);
    bool readNativeHandle(NativeHandlePtr* handle);
    bool fail(const std::string& why);

    const uint8_t* mData;
    size_t mSize;
    size_t mOffset = 0;
    std::vector<android::base::unique_fd>* mFds;
    size_t mNextFd = 0;
    OutOfLineBytes* mOutOfLine = nullptr;
    bool mOutOfLineTaken = false;
    std::string mError;
};

template <MQFlavor flavor>
void WireWriter::writeQueueDescriptor(const MQDescriptor<uint8_t, flavor>& descriptor) {
    const auto& grantors = descriptor.grantors();
    if (!checkLimit(grantors.size(), kMaxGrantors, "grantor table")) return;
    writeUint32(static_cast<uint32_t>(grantors.size()));
    for (const GrantorDescriptor& grantor : grantors) {
        writeUint32(grantor.flags);
        writeUint32(grantor.fdIndex);
        writeUint32(grantor.offset);
        writeUint64(grantor.extent);
    }
    writeHandle(descriptor.handle());
    writeUint32(static_cast<uint32_t>(descriptor.getQuantum()));
    writeUint32(static_cast<uint32_t>(descriptor.getFlags()));
}

template <MQFlavor flavor>
bool WireReader::readQueueDescriptor(std::unique_ptr<MQDescriptor<uint8_t, flavor>>* descriptor) {
    uint32_t count = 0;
    if (!readLength(kMaxGrantors, "grantor table", &count)) return false;
    std::vector<GrantorDescriptor> grantors(count);
    for (GrantorDescriptor& grantor : grantors) {
        if (!readUint32(&grantor.flags) || !readUint32(&grantor.fdIndex) ||
            !readUint32(&grantor.offset) || !readUint64(&grantor.extent)) {
            return false;
        }
    }
    NativeHandlePtr handle;
    uint32_t quantum = 0;
    uint32_t flags = 0;
    if (!readNativeHandle(&handle) || !readUint32(&quantum) || !readUint32(&flags)) return false;
    if (flags != flavor) return fail("queue descriptor of another flavour");
    *descriptor =
            std::make_unique<MQDescriptor<uint8_t, flavor>>(grantors, handle.release(), quantum);
    return true;
}

}  // namespace android::hardware::details

#endif  // HIDL_TRANSPORT_WIRE_H
