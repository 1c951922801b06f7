// The descriptors that frames in arrival may hold: the fds a peer sends
// with a frame stay open in the service until the frame is served or cut.
// They come out of the room the open file limit leaves beyond the
// connections themselves, so that a full table of connections with frames
// in flight still leaves descriptors to accept and serve others; of that
// room one process may hold a quarter and one uid half (by default), and
// never less than one frame's worth.
//
// Thread-safe: one mutex, held for a few lookups.
#ifndef HIDL_FRAME_DESCRIPTORSHARES_H
#define HIDL_FRAME_DESCRIPTORSHARES_H

#include <hidl/TransportLimits.h>
#include <posix/ThreadAnnotations.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace android::hardware::details {

struct BudgetHolder;

class DescriptorShares {
  public:
    /**
     * What frames may hold in all, given the open file limit and the
     * connections allowed: half of what the connections leave, at least
     * four frames' worth.
     */
    static size_t limitFor(uint64_t openFileLimit, size_t maxConnections);

    void setLimit(size_t limit);
    void setShares(unsigned perProcessPercent, unsigned perUidPercent);
    size_t limit() const;
    size_t held() const;
    size_t processShare() const;
    size_t uidShare() const;
    size_t heldByProcess(uint64_t process) const;
    size_t heldByUid(uid_t uid) const;

    /**
     * Reserves as many of wanted descriptors for holder as its shares and
     * the limit allow.
     * @return how many were reserved (maybe 0)
     */
    size_t reserveUpTo(const BudgetHolder& holder, size_t wanted);
    void release(const BudgetHolder& holder, size_t count);

  private:
    size_t shareOf(unsigned percent) const REQUIRES(mLock);

    mutable std::mutex mLock;
    // Until the serving process says what its open file limit leaves: what
    // the default limits need.
    size_t mLimit GUARDED_BY(mLock) = kSpareFds / 2;
    size_t mHeld GUARDED_BY(mLock) = 0;
    unsigned mProcessPercent GUARDED_BY(mLock) = 25;
    unsigned mUidPercent GUARDED_BY(mLock) = 50;
    std::unordered_map<uint64_t, size_t> mByProcess GUARDED_BY(mLock);
    std::unordered_map<uid_t, size_t> mByUid GUARDED_BY(mLock);
};

}  // namespace android::hardware::details

#endif  // HIDL_FRAME_DESCRIPTORSHARES_H
