// Builds the frames of one stream socket from its bytes as they arrive. A
// frame of up to kSmallFrameBytes comes with one recvmsg into a reused
// buffer; a larger one is read straight into its own storage, whose pages
// are committed only as its bytes arrive. On a FrameBudget (when one is
// given) a large frame is charged one read window ahead of what it has
// received, never for what its header merely announces.
//
// A frame whose first byte vector comes in a memfd (FrameHeader) is charged
// the mapping's cost (FrameBudget::mappingCost(): each mapping adds the
// pages to the service's RSS and needs page tables of its own) once its
// stream bytes are in, and only then mapped. The mapping stays for the
// peer's next vector, which comes in the same memfd as a rule, and stays
// charged to the peer until releaseIdleMemory(), or until the assembler
// would wait for the next frame while others wait for budget.
//
// The fds a frame brings are charged to the peer (DescriptorShares) before
// they are read: each read may bring no more than the peer's share has room
// for, and a frame whose header announced fds waits until there is room for
// them. A peer that sends fds beyond its share anyway loses them and is cut.
//
// Each frame must arrive whole within frameDeadlineMs() of its size on the
// stream, counted from its first bytes (or from the moment the budget let it in);
// a large frame that holds budget reports when its rate falls below
// kLargeFrameMinBytesPerSecond (slowSinceNs()).
//
// Not thread-safe: one thread at a time works one assembler.
#ifndef HIDL_FRAME_FRAMEASSEMBLER_H
#define HIDL_FRAME_FRAMEASSEMBLER_H

#include <android-base/unique_fd.h>
#include <hidl/transport/FrameIo.h>
#include <hidl/transport/Wire.h>
#include <sys/uio.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "FrameBudget.h"

namespace android::hardware::details {

/** What one receive() came to. */
enum class ReceiveStep {
    /** A whole, well-formed frame is ready: frame(), then finishFrame(). */
    kFrame,
    /** The socket has nothing more for now. */
    kWouldBlock,
    /** The frame needs budget that others hold: retryBudget() once some is given back. */
    kNeedBudget,
    /** The peer closed the connection between frames. */
    kClosed,
    /** An I/O error, a malformed or late frame: see IoError. */
    kError,
};

enum class ReadMode {
    /** Never blocks. */
    kNonBlocking,
    /** Blocks for the first bytes of a frame, never inside one. */
    kBlockBetweenFrames,
};

class FrameAssembler {
  public:
    /** @param budget where frames reserve their memory; nullptr for none */
    /** @param holder whom large frames are counted to on the budget */
    explicit FrameAssembler(FrameBudget* budget = nullptr, const BudgetHolder& holder = {})
        : mPendingCharge(budget),
          mFrameCharge(budget, holder),
          mMappingCharge(budget, holder),
          mHolder(holder),
          mBudget(budget) {}
    ~FrameAssembler();
    FrameAssembler(const FrameAssembler&) = delete;
    FrameAssembler& operator=(const FrameAssembler&) = delete;

    /** Works with what is buffered, then reads fd until a frame is whole or the socket is dry. */
    ReceiveStep receive(int fd, ReadMode mode, IoError* error);
    /** After kNeedBudget: true when the budget now holds the frame (receive() again). */
    bool retryBudget();

    /** The frame of the last kFrame. */
    Frame& frame() { return mFrame; }
    /** The frame of the last kFrame, to outlive the assembler (finishFrame() is not needed). */
    Frame takeFrame();
    /**
     * Unmaps the peer's memfd that the last long byte vector came in (kept
     * while calls follow, since the peer sends the next in it) and gives its
     * charge back; a frame in arrival maps its own when it is whole. The
     * owner calls it whenever it lets go of the connection, so only
     * connections a thread works hold a mapping, or the charges their next
     * read takes (kept between frames). The mapping stays while a frame is
     * ready.
     */
    void releaseIdleMemory();
    /** Frees the served frame and gives its budget back; the next frame may begin. */
    void finishFrame();

    /** Starts the clock of a frame in arrival again: the wait was not the peer's doing. */
    void restartClock();
    /** Bytes of a following frame are already here (a peer that did not wait for its reply). */
    bool hasBufferedBytes() const { return !mPending.empty(); }
    /** Part of a frame is held. */
    bool inFrame() const { return bufferedSize() != 0 || headerKnown(); }
    /**
     * When the frame in arrival must be whole (steady clock, ns); 0 when no
     * frame is in arrival or it waits for budget.
     */
    int64_t deadlineNs() const;
    /**
     * From when a large frame that holds budget has arrived slower than
     * kLargeFrameMinBytesPerSecond on average (steady clock, ns); 0 while it
     * holds none or waits for room that others hold.
     */
    int64_t slowSinceNs() const;
    /**
     * The frame in arrival is off the stream and waits for budget only:
     * once retryBudget() grants it, receive() has it whole without a byte more.
     */
    bool awaitsNoBytes() const { return stage() == Phase::kMapping; }
    /** Bytes of budget the frame in arrival and the kept mapping hold. */
    size_t chargedBytes() const {
        return mPendingCharge.bytes() + mFrameCharge.bytes() + mMappingCharge.bytes();
    }
    /** The deadline's length for the frame in arrival. */
    int64_t deadlineMs() const;
    /** Bytes of the frame in arrival received so far and announced on the stream (0 before its
     * header). */
    uint64_t receivedBytes() const;
    uint64_t announcedBytes() const { return headerKnown() ? streamBytes() : 0; }

  private:
    /**
     * Where the frame in arrival stands. The only moves are
     * kHeader -> kSmallBody | kLargeAdmission, kSmallBody -> kReady | kMapping,
     * kLargeAdmission -> kLargeBody, kLargeBody -> kReady | kMapping,
     * kMapping -> kReady, kReady -> kHeader, and from kSmallBody,
     * kLargeAdmission, kLargeBody or kMapping to kAwaitingBudget and back to
     * the phase it came from (moveTo() refuses any other).
     */
    enum class Phase {
        /** Fewer than a header's bytes of the next frame are here. */
        kHeader,
        /** A frame of up to kSmallFrameBytes, gathered in mPending. */
        kSmallBody,
        /** A larger frame whose storage waits for its first budget window. */
        kLargeAdmission,
        /** A larger frame read straight into its own storage. */
        kLargeBody,
        /** A frame off the stream whose byte vector's memfd waits for budget to be mapped. */
        kMapping,
        /** A whole frame waits in mFrame for finishFrame(). */
        kReady,
        /**
         * The frame waits for budget (mAwaited) to go on in mResumePhase;
         * no deadline runs meanwhile.
         */
        kAwaitingBudget,
    };
    /** What a frame in kAwaitingBudget waits for. */
    enum class Awaited {
        /** Room in the budget for the rest of a small frame (mWaitingBytes). */
        kSmallFrameBytes,
        /** The large frame's next read window. */
        kReadWindow,
        /** The cost of mapping the byte vector's memfd. */
        kMapping,
        /** Room in the peer's descriptor share for the fds the frame announced. */
        kDescriptors,
    };
    bool allowed(Phase from, Phase to) const;
    void moveTo(Phase next);
    /** The phase the frame is in, or goes on in once its wait is over. */
    Phase stage() const { return mPhase == Phase::kAwaitingBudget ? mResumePhase : mPhase; }
    bool headerKnown() const { return mPhase != Phase::kHeader && mPhase != Phase::kReady; }
    /** Moves to kAwaitingBudget, for what, unless it is there already. */
    void awaitBudget(Awaited what);
    /** Back to the phase the wait began in, if the frame waited. */
    void endBudgetWait();

    enum class Advance { kFrame, kNeedBytes, kNeedBudget, kError };
    enum class Read { kGot, kDry, kEnd, kNeedBudget, kError };
    struct PendingFd {
        uint64_t lastByte;  // stream offset of the last byte received with it
        android::base::unique_fd fd;
    };

    Advance advance(IoError* error);
    Advance startLargeFrame(IoError* error);
    Advance completeFromBuffer(IoError* error);
    Advance completeFrame(IoError* error);
    Advance mapOutOfLine(IoError* error);
    Advance frameReady();
    /** Charges the frame for the memfd it maps. */
    bool chargeMapping();
    /** Counts the mapping there is now, and charges exactly its cost. */
    void settleMapping();
    /** The fds received and not yet closed or handed out. */
    size_t fdsHeld() const;
    /**
     * Reserves room for the fds the next read may bring.
     * @return false when the frame announced more fds than its peer's share has room for
     */
    bool reserveFdsForRead();
    /** Gives back what is reserved beyond the fds held. */
    /** Gives back the fds reserved beyond those held and spare more. */
    void settleFds(size_t spare);
    /** Gives back what the reads' charges hold beyond what has arrived. */
    void settleCharges();
    /** Gives back what the reads' charges hold beyond what the next read takes. */
    void keepChargesForNextRead();
    /** The fds the next read reserves beyond those held. */
    size_t fdsForNextRead() const;
    Read readPending(int fd, int flags, IoError* error);
    Read readLarge(int fd, int flags, IoError* error);
    /** recvmsg into iov; fds are kept with the offset of the last byte. */
    Read receiveInto(int fd, iovec* iov, size_t iovCount, int flags, IoError* error);
    ReceiveStep endOfStream(IoError* error);
    ReceiveStep stalled(IoError* error);
    /** Leaves the assembler between reads: nothing in the thread's stage buffer. */
    ReceiveStep settle(ReceiveStep step);
    bool reservePendingRead(size_t* want);
    /** Charges the large frame for what it holds plus one read window. */
    bool chargeLargeWindow();
    /** Payload bytes of the large frame received (in storage or buffered before it). */
    size_t largePayloadReceived() const;
    size_t bufferedSize() const { return mInput != nullptr ? mInputSize : mPending.size(); }
    const uint8_t* bufferedData() const { return mInput != nullptr ? mInput : mPending.data(); }
    void consumeBuffered(size_t bytes);
    void spillInput();
    /** The frame's bytes, its memfd's included. */
    uint64_t frameBytes() const {
        return sizeof(FrameHeader) + uint64_t{mHeader.payloadSize} + mHeader.outOfLineSize;
    }
    /** The frame's bytes on the stream. */
    uint64_t streamBytes() const {
        return sizeof(FrameHeader) + uint64_t{mHeader.payloadSize} + mHeader.streamedOutOfLine();
    }
    /** Heap bytes the served frame holds. */
    size_t heapHeld() const {
        return mFrame.payload.capacity() +
               (mFrame.outOfLine.mapped() ? 0 : mFrame.outOfLine.size());
    }

    // Bytes of the last read still in the thread's stage buffer.
    const uint8_t* mInput = nullptr;
    size_t mInputSize = 0;
    size_t mLastReceived = 0;
    // Bytes read but not yet in a frame's storage: a small frame, the start
    // of a large one, the start of a following frame.
    std::vector<uint8_t> mPending;
    BudgetCharge mPendingCharge;
    std::vector<PendingFd> mPendingFds;
    uint64_t mStreamOffset = 0;  // bytes received on the socket so far

    Phase mPhase = Phase::kHeader;
    FrameHeader mHeader;
    uint64_t mFrameStart = 0;  // stream offset of the frame's first byte
    int64_t mFrameStartNs = 0;
    // Filled in kLargeBody.
    size_t mInlineGot = 0;
    size_t mOutOfLineGot = 0;
    BudgetCharge mFrameCharge;
    android::base::unique_fd mOutOfLineMemory;  // in kMapping
    MappedMemfd mVectorMemory;
    // What mVectorMemory costs, charged to the peer while it is kept.
    BudgetCharge mMappingCharge;
    size_t mCountedMappingCost = 0;
    bool mMappingCharged = false;
    // Whom the frames' fds are charged to, and how many are reserved.
    const BudgetHolder mHolder;
    size_t mFdsReserved = 0;
    Phase mResumePhase = Phase::kHeader;
    Awaited mAwaited = Awaited::kSmallFrameBytes;
    // The large frame's rate clock: from its first grant, without the waits
    // for room that others hold.
    int64_t mRateStartNs = 0;
    int64_t mWaitStartNs = 0;
    size_t mWaitingBytes = 0;  // what a small frame still needs while it waits

    Frame mFrame;
    uint64_t mReadyBytes = 0;
    FrameBudget* mBudget;
};

}  // namespace android::hardware::details

#endif  // HIDL_FRAME_FRAMEASSEMBLER_H
