// How fast each peer uid may open new connections: a share of the
// accepting thread's time, so that one uid that connects and closes without
// end is refused at the cost of an accept and a close, and no other uid
// loses its share to it. Each uid has a token bucket (kept as the time its
// bucket is full again, the generic cell rate algorithm) in a fixed table;
// a uid the table has no room for shares one more bucket with the others
// it has no room for. A slot whose bucket is full again is free, so the
// table only fills with uids that connect at a rate near their share.
//
// Thread-compatible: the accepting thread's own.
#ifndef HIDL_SERVER_CONNECTIONRATE_H
#define HIDL_SERVER_CONNECTIONRATE_H

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace android::hardware::details {

class ConnectionRate {
  public:
    /** Uids with a bucket of their own; the others share one. */
    static constexpr size_t kUidSlots = 64;

    /**
     * perSecond: connections a uid may open a second on average; burst: how
     * many at once after a pause (both at least 1).
     */
    void setRate(uint64_t perSecond, uint64_t burst);
    /**
     * Charges one new connection of uid at nowNs (steady clock).
     * @return false when uid is over its share: the connection is to be refused
     */
    bool charge(uid_t uid, int64_t nowNs);

  private:
    struct Slot {
        bool used = false;
        uid_t uid = 0;
        /** When the bucket is full again. */
        int64_t fullAtNs = 0;
    };

    bool chargeBucket(int64_t* fullAtNs, int64_t nowNs) const;

    int64_t mIntervalNs = 1;
    int64_t mToleranceNs = 0;
    std::array<Slot, kUidSlots> mSlots{};
    int64_t mOthersFullAtNs = 0;
};

}  // namespace android::hardware::details

#endif  // HIDL_SERVER_CONNECTIONRATE_H
