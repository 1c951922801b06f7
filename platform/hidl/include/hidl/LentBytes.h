// A long byte vector built straight in the transport's memory: the caller
// asks for a buffer of N bytes, fills it, and passes vector() as the
// hidl_vec<uint8_t> argument of any proxy call. The transport then sends the
// buffer's memfd itself: no copy on the client's side, and the service maps
// the same pages. Any other hidl_vec travels as before (copied once into
// the transport's own memfd when it is longer than kMaxStreamedVectorBytes).
//
//   std::string why;
//   std::optional<LentBytes> bytes = LentBytes::make(size, &why);
//   if (!bytes) return fail(why);
//   fill(bytes->data(), bytes->size());
//   service->write_data_to_vendor_dropbox(path, bytes->vector(), size);
//
// What it holds: one memfd and one mapping of it in the calling process,
// every page present from the start; its memory is the caller's (charged to
// the calling process), and a service that maps it charges that mapping to
// the caller's share of its frame budget, as for any long vector.
//
// Written once, sent any number of times: the first call that sends it
// (whatever the call's outcome) makes it read-only for good, before any
// byte leaves: data() is null from then on and a write through an old
// pointer faults. So the service always reads what was written before the
// send, and a caller may pass the same bytes again, to another call or
// after a broken connection, without a copy (a service that kept the
// mapping from the last call does not map it again). New bytes need a new
// buffer. The transport holds the memory only during a call that sends
// it; it goes when this object goes, whatever became of those calls.
//
// A vector that starts at the buffer's first byte and holds no more than
// size() bytes (hidl_vec::setToExternal) travels the same way; one that
// starts further in is copied, as an ordinary vector.
//
// Not thread-safe: like a vector, filled by one thread, and not written
// while a call sends it. Sending it from several calls at once is fine.
#ifndef HIDL_LENTBYTES_H
#define HIDL_LENTBYTES_H

#include <hidl/HidlSupport.h>
#include <hidl/RequiresCxx17.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace android::hardware {

namespace details {
class LentMemory;
}  // namespace details

class LentBytes {
  public:
    /**
     * A buffer of size bytes, 1 to kMaxBlobBytes, all zero.
     * @param why set when it cannot be made (bad size, no memory)
     */
    static std::optional<LentBytes> make(size_t size, std::string* why);

    ~LentBytes();
    LentBytes(LentBytes&& other) noexcept;
    LentBytes& operator=(LentBytes&& other) noexcept;
    LentBytes(const LentBytes&) = delete;
    LentBytes& operator=(const LentBytes&) = delete;

    /** Where to write the bytes; null once a call has sent them (or after a move). */
    uint8_t* data();
    size_t size() const { return mVector.size(); }
    /** False once a call has sent the bytes: they are sealed against every change. */
    bool writable() const;
    /**
     * The argument to pass: a vector that refers to these bytes (read-only
     * once sent), valid while this object lives.
     */
    const hidl_vec<uint8_t>& vector() const { return mVector; }

  private:
    explicit LentBytes(std::shared_ptr<details::LentMemory> memory);

    std::shared_ptr<details::LentMemory> mMemory;
    hidl_vec<uint8_t> mVector;
};

}  // namespace android::hardware

#endif  // HIDL_LENTBYTES_H
