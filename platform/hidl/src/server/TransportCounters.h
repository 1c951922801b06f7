// The counters behind TransportStats: each a relaxed atomic, bumped where
// the transport acts, never behind a lock of its own. The snapshot is made
// from the figures' list, and read() says for each figure of the list where
// it comes from: one that it forgets fails to compile (-Wswitch).
//
// Thread-safe and lock-free.
#ifndef HIDL_SERVER_TRANSPORTCOUNTERS_H
#define HIDL_SERVER_TRANSPORTCOUNTERS_H

#include <hidl/TransportStats.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "../frame/FrameBudget.h"

namespace android::hardware::details {

/** The list's figures by name. */
enum class TransportStat {
#define HIDL_TRANSPORT_STAT_NAME(member) member,
    HIDL_TRANSPORT_STATS(HIDL_TRANSPORT_STAT_NAME)
#undef HIDL_TRANSPORT_STAT_NAME
};

class TransportCounters {
  public:
    /** The process's one set. */
    static TransportCounters& get();

    void connectionOpened(size_t openNow);
    void connectionClosed();
    void refusedOverTotal() { bump(mRefusedOverTotal); }
    void refusedOverProcess() { bump(mRefusedOverProcess); }
    void refusedOverUid() { bump(mRefusedOverUid); }
    void refusedOverRate() { bump(mRefusedOverRate); }
    void frameParked() { bump(mFramesParked); }
    void peerCutLate() { bump(mPeersCutLate); }
    /** A reply is held back for its peer to take, or no longer is. */
    void replyParked() { bump(mRepliesParked); }
    void replyTaken() { mRepliesParked.fetch_sub(1, std::memory_order_relaxed); }
    void budgetHeld(size_t bytes);
    /** A memfd mapping of cost bytes (FrameBudget::mappingCost()) is kept, or goes. */
    void mappingMade(size_t cost);
    void mappingDropped(size_t cost);
    void callFailed(uint32_t code);
    /**
     * Where the serving transport keeps its budget and its count of parked
     * frames; both must live as long as the process.
     */
    void watch(const FrameBudget* budget, const std::atomic<size_t>* parkedNow);

    TransportStats snapshot() const;
    /** One figure as it holds now. */
    uint64_t read(TransportStat stat) const;

  private:
    static void bump(std::atomic<uint64_t>& counter) {
        counter.fetch_add(1, std::memory_order_relaxed);
    }
    static void raise(std::atomic<uint64_t>& peak, uint64_t value);

    std::atomic<uint64_t> mOpen{0};
    std::atomic<uint64_t> mPeak{0};
    std::atomic<uint64_t> mRefusedOverTotal{0};
    std::atomic<uint64_t> mRefusedOverProcess{0};
    std::atomic<uint64_t> mRefusedOverUid{0};
    std::atomic<uint64_t> mRefusedOverRate{0};
    std::atomic<uint64_t> mFramesParked{0};
    std::atomic<uint64_t> mPeersCutLate{0};
    std::atomic<uint64_t> mRepliesParked{0};
    std::atomic<uint64_t> mBudgetPeak{0};
    std::atomic<uint64_t> mMappings{0};
    std::atomic<uint64_t> mMappedBytes{0};
    std::atomic<uint64_t> mMappedPeak{0};
    std::array<std::atomic<uint64_t>, kCountedMethodCodes> mCallErrors{};
    std::atomic<const FrameBudget*> mBudget{nullptr};
    std::atomic<const std::atomic<size_t>*> mParkedNow{nullptr};
};

}  // namespace android::hardware::details

#endif  // HIDL_SERVER_TRANSPORTCOUNTERS_H
