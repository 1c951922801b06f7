/*
 * Cuts a socket's byte stream and the fds that come with it into frames, charging memory and
 * descriptors to a shared budget. receive() alternates between advance(), which moves the phase as
 * far as the bytes at hand allow, and one read: readPending() for headers and small frames,
 * readLarge() for large bodies. When budget is short the frame waits in kAwaitingBudget until
 * retryBudget() succeeds. After kFrame, takeFrame() can move the frame out, and finishFrame() must
 * run before the next header is parsed. Each return from receive() goes through settle(), which
 * saves staged bytes and trims charges.
 */
#include "FrameAssembler.h"

#include <log/log.h>
#include <posix/HeapTrim.h>
#include <posix/SteadyClock.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "../server/TransportCounters.h"
#include "FrameHeaderCheck.h"

namespace android::hardware::details {

namespace {

constexpr size_t kHeaderBytes = sizeof(FrameHeader);
// A small frame is at most 64 KiB of body plus the header, so one that fills the stage buffer
// exactly is still small.
static_assert(kSmallFrameBytes == (size_t{64} << 10) + kHeaderBytes);
// A connection keeps its buffers for the next frame up to this size.
constexpr size_t kRetainedBufferBytes = 4096;
// Freeing a frame at least this large hands the heap's free pages back.
constexpr size_t kTrimAfterBytes = size_t{1} << 20;

using zylvndhal::posix::steadyNowNs;

// Where reads land before they are sorted into frames; one per thread, so
// an idle connection holds no buffer.
uint8_t* stageBuffer() {
    // The next read on this thread, for whichever connection, overwrites these bytes. That is why
    // settle() moves unparsed ones to mPending before receive() returns.
    thread_local std::unique_ptr<uint8_t[]> buffer(new uint8_t[kSmallFrameBytes]);
    return buffer.get();
}

void releaseIfLarge(std::vector<uint8_t>* buffer) {
    if (buffer->capacity() > kRetainedBufferBytes) {
        // clear() would keep the capacity; swapping with an empty vector frees it.
        std::vector<uint8_t>().swap(*buffer);
    } else {
        buffer->clear();
    }
}

}  // namespace

FrameAssembler::~FrameAssembler() {
    // Measured first, because the lines below free what it counts.
    const size_t held = heapHeld();
    mFrame = Frame();
    mVectorMemory.reset();
    settleMapping();
    if (mBudget != nullptr) mBudget->descriptors().release(mHolder, mFdsReserved);
    if (held >= kTrimAfterBytes) zylvndhal::posix::trimHeap();
}

uint64_t FrameAssembler::receivedBytes() const {
    if (stage() == Phase::kLargeBody) return kHeaderBytes + mInlineGot + mOutOfLineGot;
    if (stage() == Phase::kMapping) return streamBytes();
    const uint64_t buffered = mInput != nullptr ? mInputSize : mPending.size();
    // Bytes of a following frame are left out: with 130 bytes buffered and a frame of 100, the
    // answer is 100.
    return headerKnown() ? std::min(buffered, streamBytes()) : buffered;
}

int64_t FrameAssembler::deadlineMs() const {
    // A memfd's bytes are there at once: only the stream's take time.
    return frameDeadlineMs(headerKnown() ? streamBytes() : kHeaderBytes);
}

// Gives the time from which the frame counts as too slow, or 0 while no rate applies. Each byte
// received moves that time on: were the minimum 1,000,000 bytes a second, 3,000,000 bytes would
// earn 3 seconds from the start, or the grace period if that is longer.
int64_t FrameAssembler::slowSinceNs() const {
    if (mFrameCharge.bytes() == 0 || mFrameCharge.waitingOnOthers() || mRateStartNs == 0) return 0;
    if (stage() == Phase::kMapping) return 0;
    const uint64_t arrivedNs =
            uint64_t{largePayloadReceived()} * 1000000000 / kLargeFrameMinBytesPerSecond;
    return mRateStartNs +
           std::max<int64_t>(kLargeFrameRateGraceMs * 1000000, static_cast<int64_t>(arrivedNs));
}

// The two counters are valid only in the body phase; before it, what arrived with the header still
// sits in the buffer.
size_t FrameAssembler::largePayloadReceived() const {
    if (stage() == Phase::kLargeBody) return mInlineGot + mOutOfLineGot;
    const size_t buffered = bufferedSize();
    return buffered > kHeaderBytes ? buffered - kHeaderBytes : 0;
}

// 0 means no deadline: between frames, while the service itself withholds budget, or before the
// frame's clock has started.
int64_t FrameAssembler::deadlineNs() const {
    if (!inFrame() || mPhase == Phase::kAwaitingBudget || mFrameStartNs == 0) return 0;
    return mFrameStartNs + deadlineMs() * 1000000;
}

void FrameAssembler::restartClock() {
    // A clock that is not running stays at 0, so this never starts a deadline where there was
    // none.
    if (mFrameStartNs != 0) mFrameStartNs = steadyNowNs();
}

void FrameAssembler::consumeBuffered(size_t bytes) {
    // Unparsed bytes live either in the thread's stage buffer (mInput) or in mPending, never in
    // both: mInput is set only when mPending is empty.
    if (mInput != nullptr) {
        mInput += bytes;
        mInputSize -= bytes;
        if (mInputSize == 0) mInput = nullptr;
        return;
    }
    mPending.erase(mPending.begin(), mPending.begin() + static_cast<ptrdiff_t>(bytes));
    if (mPending.empty()) releaseIfLarge(&mPending);
}

void FrameAssembler::spillInput() {
    if (mInput == nullptr) return;
    mPending.insert(mPending.end(), mInput, mInput + mInputSize);
    mInput = nullptr;
    mInputSize = 0;
}

ReceiveStep FrameAssembler::settle(ReceiveStep step) {
    spillInput();
    // Between frames the next read's charges stay for it: a thread that works
    // the connection reads again soon (at once when it spins), and a charge
    // taken and given back on every read is shared state touched by every
    // serving thread. releaseIdleMemory() gives them back.
    const bool betweenFrames = (step == ReceiveStep::kFrame && bufferedSize() == 0) ||
                               (step == ReceiveStep::kWouldBlock && !inFrame());
    if (betweenFrames) {
        keepChargesForNextRead();
    } else {
        settleCharges();
    }
    // Later returns within the same frame keep this first time, so a peer that trickles bytes
    // cannot push its deadline back.
    if (inFrame() && mFrameStartNs == 0) mFrameStartNs = steadyNowNs();
    return step;
}

void FrameAssembler::settleCharges() {
    mPendingCharge.shrinkTo(mPending.size());
    // With no spare, only the reservations for fds actually held are kept.
    settleFds(0);
}

// No more than the next read would take again (reservePendingRead, reserveFdsForRead).
void FrameAssembler::keepChargesForNextRead() {
    mPendingCharge.shrinkTo(std::max(mPending.size(), kSmallFrameBytes));
    settleFds(fdsForNextRead());
}

size_t FrameAssembler::fdsForNextRead() const {
    const size_t pending = mPendingFds.size();
    return kMaxFrameFds > pending ? kMaxFrameFds - pending : 0;
}

ReceiveStep FrameAssembler::receive(int fd, ReadMode mode, IoError* error) {
    *error = IoError();
    // Parsing comes before reading, so a frame already complete in leftover bytes is returned
    // without touching the socket.
    for (;;) {
        switch (advance(error)) {
            case Advance::kFrame:
                return settle(ReceiveStep::kFrame);
            case Advance::kError:
                return settle(ReceiveStep::kError);
            case Advance::kNeedBudget:
                return settle(ReceiveStep::kNeedBudget);
            case Advance::kNeedBytes:
                break;
        }
        // Checked only after advance() found the frame incomplete: one whose last bytes are
        // already here is delivered even when late.
        const int64_t deadline = deadlineNs();
        if (deadline != 0 && steadyNowNs() >= deadline) return settle(stalled(error));
        // Inside a frame reads never block, so control returns to the caller and the deadline can
        // be checked.
        const bool mayBlock = mode == ReadMode::kBlockBetweenFrames && !inFrame();
        // A wait for the peer's next call holds no budget that others wait for.
        if (mayBlock && mBudget != nullptr && mBudget->contended()) releaseIdleMemory();
        const int flags = mayBlock ? 0 : MSG_DONTWAIT;
        const bool large = mPhase == Phase::kLargeBody;
        // readLarge() sizes its read by this charge, so the window must be extended first.
        if (large && !chargeLargeWindow()) return settle(ReceiveStep::kNeedBudget);
        // Must precede the read, since recvmsg() gets control space only for reserved fds and
        // drops the others.
        if (!reserveFdsForRead()) {
            awaitBudget(Awaited::kDescriptors);
            return settle(ReceiveStep::kNeedBudget);
        }
        switch (large ? readLarge(fd, flags, error) : readPending(fd, flags, error)) {
            case Read::kGot:
                continue;
            case Read::kDry:
                return settle(ReceiveStep::kWouldBlock);
            case Read::kEnd:
                return settle(endOfStream(error));
            case Read::kNeedBudget:
                return settle(ReceiveStep::kNeedBudget);
            case Read::kError:
                return settle(ReceiveStep::kError);
        }
    }
}

bool FrameAssembler::retryBudget() {
    if (mPhase != Phase::kAwaitingBudget) return true;
    bool granted = false;
    switch (mAwaited) {
        case Awaited::kSmallFrameBytes: {
            const size_t held = bufferedSize();
            const size_t room = mPendingCharge.bytes() > held ? mPendingCharge.bytes() - held : 0;
            // Asks only for the shortfall. With 10000 bytes buffered, a charge of 12000 and 5000
            // still needed, 2000 are covered and 3000 are requested.
            granted = mPendingCharge.grow(mWaitingBytes > room ? mWaitingBytes - room : 0,
                                          kSmallFrameBytes);
            if (granted) mPendingCharge.setWaiting(false);
            break;
        }
        case Awaited::kReadWindow:
            granted = chargeLargeWindow();
            break;
        case Awaited::kMapping:
            granted = chargeMapping();
            break;
        case Awaited::kDescriptors:
            granted = reserveFdsForRead();
            settleFds(0);
            break;
    }
    if (!granted) return false;
    // chargeLargeWindow() and chargeMapping() have already ended the wait by themselves, so
    // endBudgetWait() must tolerate a call with no wait in progress.
    endBudgetWait();
    // The wait was not the peer's doing: its frame's deadline starts now.
    mFrameStartNs = steadyNowNs();
    return true;
}

// Charges a large frame in steps, staying at most one window ahead of what has arrived, so a peer
// that announces much and sends little ties up little budget.
bool FrameAssembler::chargeLargeWindow() {
    if (mBudget == nullptr) return true;
    const size_t total = static_cast<size_t>(streamBytes() - kHeaderBytes);
    // Capped at the frame's body: with a window of 100 and 250 of 300 bytes received, the charge
    // wanted is 300, not 350.
    const size_t wanted = std::min(total, largePayloadReceived() + kLargeFrameReadWindowBytes);
    if (mFrameCharge.bytes() >= wanted) return true;
    // Read before grow(), which may change the answer.
    const bool waitedOnOthers = mFrameCharge.waitingOnOthers();
    if (!mFrameCharge.grow(wanted - mFrameCharge.bytes(), frameBytes())) {
        awaitBudget(Awaited::kReadWindow);
        return false;
    }
    // A wait behind other processes is not held against the peer's rate; a
    // wait beyond its own process's share is, so that such waits end.
    if (mPhase == Phase::kAwaitingBudget && waitedOnOthers && mRateStartNs != 0) {
        // Moving the start forward by the length of the wait takes that time out of the rate:
        // after 2 seconds behind others, the start is 2 seconds later.
        mRateStartNs += steadyNowNs() - mWaitStartNs;
    }
    // The rate clock starts with the first charge granted, so waiting for admission does not count
    // as slowness.
    if (mRateStartNs == 0) mRateStartNs = steadyNowNs();
    endBudgetWait();
    return true;
}

// Works only on bytes already received and never reads the socket. A kNeedBytes result is what
// sends receive() on to its next read.
FrameAssembler::Advance FrameAssembler::advance(IoError* error) {
    switch (mPhase) {
        case Phase::kHeader:
            if (bufferedSize() < kHeaderBytes) return Advance::kNeedBytes;
            // Copied rather than cast, as the buffered bytes need not be aligned for the header.
            // The sizes in it are used only after the check below.
            std::memcpy(&mHeader, bufferedData(), kHeaderBytes);
            if (!checkFrameHeader(mHeader, mBudget, error)) return Advance::kError;
            // The frame's first byte as a position in the whole stream: with 1000 bytes received
            // and 200 of them unparsed, it starts at 800. completeFrame() needs this to tell whose
            // fds are whose.
            mFrameStart = mStreamOffset - bufferedSize();
            moveTo(streamBytes() > kSmallFrameBytes ? Phase::kLargeAdmission : Phase::kSmallBody);
            return advance(error);
        case Phase::kSmallBody:
            if (bufferedSize() < streamBytes()) return Advance::kNeedBytes;
            return completeFromBuffer(error);
        case Phase::kLargeAdmission:
            return startLargeFrame(error);
        case Phase::kLargeBody: {
            const bool whole = mInlineGot == mHeader.payloadSize &&
                               mOutOfLineGot == mHeader.streamedOutOfLine();
            return whole ? completeFrame(error) : Advance::kNeedBytes;
        }
        case Phase::kMapping:
            return mapOutOfLine(error);
        case Phase::kReady:
            // The phase stays here until finishFrame(), so another receive() before that reports
            // the same frame again.
            return Advance::kFrame;
        case Phase::kAwaitingBudget:
            return Advance::kNeedBudget;
    }
    return Advance::kError;
}

FrameAssembler::Advance FrameAssembler::completeFromBuffer(IoError* error) {
    const uint8_t* payload = bufferedData() + kHeaderBytes;
    mFrame.payload.assign(payload, payload + mHeader.payloadSize);
    const size_t streamed = mHeader.streamedOutOfLine();
    if (streamed != 0) {
        if (!mFrame.outOfLine.allocate(streamed)) {
            error->errnum = ENOMEM;
            error->text = "no memory for the out-of-line bytes";
            return Advance::kError;
        }
        std::memcpy(mFrame.outOfLine.data(), payload + mHeader.payloadSize, streamed);
    }
    // Removes just this frame and leaves bytes of the next one buffered. payload points into that
    // buffer and must not be used after this.
    consumeBuffered(static_cast<size_t>(streamBytes()));
    return completeFrame(error);
}

FrameAssembler::Advance FrameAssembler::startLargeFrame(IoError* error) {
    if (!chargeLargeWindow()) return Advance::kNeedBudget;
    // Reserved, not touched: the pages are committed as the bytes arrive.
    try {
        mFrame.payload.clear();
        mFrame.payload.reserve(mHeader.payloadSize);
    } catch (const std::bad_alloc&) {
        // The failure is not reported here: the empty vector fails the capacity check below, which
        // sets ENOMEM.
        mFrame.payload = std::vector<uint8_t>();
    }
    if (mFrame.payload.capacity() < mHeader.payloadSize) {
        error->errnum = ENOMEM;
        error->text = "no memory for a frame of " + std::to_string(streamBytes()) + " bytes";
        return Advance::kError;
    }
    if (!mFrame.outOfLine.allocate(mHeader.streamedOutOfLine())) {
        error->errnum = ENOMEM;
        error->text = "no memory for a frame of " + std::to_string(streamBytes()) + " bytes";
        return Advance::kError;
    }
    // What came with the header: all of it is this frame's, which is larger.
    const uint8_t* data = bufferedData() + kHeaderBytes;
    const size_t size = bufferedSize() - kHeaderBytes;
    // The inline payload comes first in the stream: with 100 body bytes buffered and a payload of
    // 60, 60 go inline and 40 out of line.
    const size_t inlinePart = std::min<size_t>(size, mHeader.payloadSize);
    mFrame.payload.insert(mFrame.payload.end(), data, data + inlinePart);
    if (size > inlinePart)
        std::memcpy(mFrame.outOfLine.data(), data + inlinePart, size - inlinePart);
    mInlineGot = inlinePart;
    mOutOfLineGot = size - inlinePart;
    consumeBuffered(bufferedSize());
    // The buffered bytes now live in the frame, which has its own charge.
    mPendingCharge.reset();
    moveTo(Phase::kLargeBody);
    // No need to test for completeness: the buffer holds at most kSmallFrameBytes and this frame
    // is larger, so bytes are still missing.
    return Advance::kNeedBytes;
}

FrameAssembler::Advance FrameAssembler::completeFrame(IoError* error) {
    // The fds of a read belong to the frame that holds the read's last byte.
    const uint64_t end = mFrameStart + streamBytes();
    // mPendingFds is ordered by lastByte, as the stream offset only grows, so the scan can stop at
    // the first fd past the end. For a frame over bytes 800 to 999, fds stamped 999 belong to it
    // and fds stamped 1200 stay for the next.
    size_t own = 0;
    while (own < mPendingFds.size() && mPendingFds[own].lastByte < end) ++own;
    mFrame.fds.clear();
    for (size_t i = 0; i < own; ++i) mFrame.fds.push_back(std::move(mPendingFds[i].fd));
    mPendingFds.erase(mPendingFds.begin(), mPendingFds.begin() + static_cast<ptrdiff_t>(own));
    // The announced count includes a memfd, so the comparison must come before that fd is taken
    // off the list.
    if (mFrame.fds.size() != mHeader.fdCount) {
        frameMalformed(error, "frame announces " + std::to_string(mHeader.fdCount) +
                                      " fds but carries " + std::to_string(mFrame.fds.size()));
        return Advance::kError;
    }
    if (mHeader.outOfLineInMemory()) {
        mOutOfLineMemory = std::move(mFrame.fds.back());
        mFrame.fds.pop_back();
        moveTo(Phase::kMapping);
        return mapOutOfLine(error);
    }
    return frameReady();
}

bool FrameAssembler::chargeMapping() {
    // mMappingCharged keeps a frame that is retried after a wait from being charged again;
    // finishFrame() clears it for the next frame.
    if (mBudget == nullptr || mMappingCharged) return true;
    // A mapping kept from the last vector is charged already: the next
    // comes in the same memfd as a rule, and then maps nothing new.
    const size_t cost = FrameBudget::mappingCost(mHeader.outOfLineSize);
    // Only the difference is requested: with a cost of 12 and 8 held from the last mapping, the
    // charge grows by 4.
    const size_t held = mMappingCharge.bytes();
    if (held < cost && !mMappingCharge.grow(cost - held, frameBytes())) {
        awaitBudget(Awaited::kMapping);
        return false;
    }
    mMappingCharged = true;
    endBudgetWait();
    return true;
}

FrameAssembler::Advance FrameAssembler::mapOutOfLine(IoError* error) {
    // Charged before it is mapped: the service holds those pages until the call is done.
    if (!chargeMapping()) return Advance::kNeedBudget;
    std::string why;
    const bool mapped = mVectorMemory.map(mOutOfLineMemory, mHeader.outOfLineSize, &why);
    // The mapping lives on without its fd, and closing it here covers the failure path too.
    mOutOfLineMemory.reset();
    // Runs before the result is looked at, so that charge and counters match what is really mapped
    // even after a failure.
    settleMapping();
    if (!mapped) {
        frameMalformed(error, why);
        return Advance::kError;
    }
    // The frame only refers to the mapping, which stays in mVectorMemory until takeFrame() hands
    // it over.
    mFrame.outOfLine.borrow(mVectorMemory, mHeader.outOfLineSize);
    return frameReady();
}

FrameAssembler::Advance FrameAssembler::frameReady() {
    mFrame.code = mHeader.code;
    // Kept for finishFrame(): by then takeFrame() may have moved the frame's memory away, where
    // heapHeld() no longer sees it.
    mReadyBytes = streamBytes();
    moveTo(Phase::kReady);
    mRateStartNs = 0;
    mInlineGot = 0;
    mOutOfLineGot = 0;
    // Bytes of a following frame start its clock now.
    mFrameStartNs = bufferedSize() != 0 ? steadyNowNs() : 0;
    return Advance::kFrame;
}

Frame FrameAssembler::takeFrame() {
    Frame frame = std::move(mFrame);
    if (frame.outOfLine.mapped()) {
        const size_t size = frame.outOfLine.size();
        // The frame takes over the mapping it had borrowed, so it can outlive this assembler.
        // settleMapping() then fits the charge to what is left here.
        frame.outOfLine.adopt(std::move(mVectorMemory), size);
        settleMapping();
    }
    return frame;
}

// Brings the counters and the charge in line with the current mapping. When its cost goes from 8
// to 12, the counters see 8 dropped and 12 made, and the charge ends at 12.
void FrameAssembler::settleMapping() {
    if (mBudget == nullptr) return;
    const size_t cost =
            mVectorMemory.length() != 0 ? FrameBudget::mappingCost(mVectorMemory.length()) : 0;
    if (cost != mCountedMappingCost) {
        if (mCountedMappingCost != 0) TransportCounters::get().mappingDropped(mCountedMappingCost);
        if (cost != 0) TransportCounters::get().mappingMade(cost);
        mCountedMappingCost = cost;
    }
    // A mapping kept from before, for more bytes than this vector's, was charged in full.
    if (mMappingCharge.bytes() < cost) mMappingCharge.force(cost - mMappingCharge.bytes());
    mMappingCharge.shrinkTo(cost);
}

void FrameAssembler::releaseIdleMemory() {
    settleCharges();
    // A finished frame may still borrow the mapping, which must not be unmapped under it.
    if (mPhase == Phase::kReady) return;
    mVectorMemory.reset();
    settleMapping();
}

void FrameAssembler::finishFrame() {
    const size_t held = heapHeld();
    mFrame.outOfLine.reset();
    mFrame.fds.clear();
    // Comes after the frame's fds are closed, since settleFds() keeps a reservation for each fd
    // still held.
    settleFds(fdsForNextRead());
    releaseIfLarge(&mFrame.payload);
    mFrameCharge.reset();
    mMappingCharged = false;
    moveTo(Phase::kHeader);
    if (held >= kTrimAfterBytes || mReadyBytes >= kTrimAfterBytes) zylvndhal::posix::trimHeap();
    mReadyBytes = 0;
}

// Tries to cover a full stage buffer, then just what the frame still lacks: with 200 of 500 bytes
// buffered, 300. On success want says how much may be read. Only a small frame's body waits for
// budget; a header is read even when uncharged.
bool FrameAssembler::reservePendingRead(size_t* want) {
    const size_t held = bufferedSize();
    *want = kSmallFrameBytes - held;
    if (mBudget == nullptr) return true;
    const size_t room = mPendingCharge.bytes() > held ? mPendingCharge.bytes() - held : 0;
    if (room >= *want || mPendingCharge.grow(*want - room, kSmallFrameBytes)) return true;
    // Tight: read no more than the frame in arrival still needs.
    const size_t need = static_cast<size_t>(headerKnown() ? streamBytes() : kHeaderBytes) - held;
    *want = need;
    if (room >= need || mPendingCharge.grow(need - room, kSmallFrameBytes)) return true;
    // A header's few bytes are not worth a wait.
    if (!headerKnown()) return true;
    mWaitingBytes = need;
    mPendingCharge.setWaiting(true);
    awaitBudget(Awaited::kSmallFrameBytes);
    return false;
}

FrameAssembler::Read FrameAssembler::readPending(int fd, int flags, IoError* error) {
    size_t want = 0;
    if (!reservePendingRead(&want)) return Read::kNeedBudget;
    // Must come before the read, which overwrites the stage buffer that mInput may still point
    // into.
    spillInput();
    uint8_t* stage = stageBuffer();
    iovec iov = {stage, want};
    const Read read = receiveInto(fd, &iov, 1, flags, error);
    if (read != Read::kGot) return read;
    // With nothing pending, the bytes are parsed where they landed and a whole small frame skips
    // one copy. Otherwise they join the earlier ones, so that the frame stays contiguous.
    if (mPending.empty()) {
        mInput = stage;
        mInputSize = mLastReceived;
    } else {
        mPending.insert(mPending.end(), stage, stage + mLastReceived);
    }
    return Read::kGot;
}

// Inline bytes go through the stage buffer and are appended, so the reserved payload need not be
// filled beforehand; out-of-line bytes land directly in place.
FrameAssembler::Read FrameAssembler::readLarge(int fd, int flags, IoError* error) {
    uint8_t* stage = stageBuffer();
    // No more than the charge covers.
    const size_t room =
            mBudget != nullptr ? mFrameCharge.bytes() - largePayloadReceived() : SIZE_MAX;
    // The charge is shared out in stream order: with room for 100, 30 inline bytes left and 500
    // out of line, the read takes 30 and 70.
    const size_t inlineLeft = std::min<size_t>(mHeader.payloadSize - mInlineGot, room);
    const size_t outOfLineLeft =
            std::min<size_t>(mHeader.streamedOutOfLine() - mOutOfLineGot, room - inlineLeft);
    iovec iov[2];
    size_t count = 0;
    size_t staged = 0;
    if (inlineLeft > 0) {
        staged = std::min(inlineLeft, kSmallFrameBytes);
        iov[count++] = {stage, staged};
    }
    // Out-of-line bytes may follow only if the stage takes all the inline ones; otherwise inline
    // bytes would land in the out-of-line buffer.
    if (outOfLineLeft > 0 && staged == inlineLeft) {
        iov[count++] = {mFrame.outOfLine.data() + mOutOfLineGot, outOfLineLeft};
    }
    const Read read = receiveInto(fd, iov, count, flags, error);
    if (read != Read::kGot) return read;
    // The kernel fills the iovecs in order, so a short read is inline bytes first.
    const size_t toInline = std::min(mLastReceived, staged);
    mFrame.payload.insert(mFrame.payload.end(), stage, stage + toInline);
    mInlineGot += toInline;
    mOutOfLineGot += mLastReceived - toInline;
    return Read::kGot;
}

size_t FrameAssembler::fdsHeld() const {
    return mPendingFds.size() + mFrame.fds.size() + (mOutOfLineMemory.ok() ? 1 : 0);
}

// Reserves for the most fds one read may bring, but insists only on those the header announced and
// that have not come: with 5 announced and 2 pending, 3. Before the header is known, any amount
// will do.
bool FrameAssembler::reserveFdsForRead() {
    if (mBudget == nullptr) return true;
    const size_t held = fdsHeld();
    // One read brings no more than one frame may carry.
    const size_t wanted = held + fdsForNextRead();
    if (mFdsReserved < wanted) {
        mFdsReserved += mBudget->descriptors().reserveUpTo(mHolder, wanted - mFdsReserved);
    }
    if (!headerKnown()) return true;
    const size_t pending = mPendingFds.size();
    const size_t announced = mHeader.fdCount > pending ? mHeader.fdCount - pending : 0;
    return mFdsReserved - held >= announced;
}

// Gives back what is reserved beyond the fds held plus spare, and never reserves more.
void FrameAssembler::settleFds(size_t spare) {
    const size_t kept = fdsHeld() + spare;
    if (mBudget == nullptr || mFdsReserved <= kept) return;
    mBudget->descriptors().release(mHolder, mFdsReserved - kept);
    mFdsReserved = kept;
}

FrameAssembler::Read FrameAssembler::receiveInto(int fd, iovec* iov, size_t iovCount, int flags,
                                                 IoError* error) {
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxFrameFds)];
    // Room for no more fds than are reserved: the kernel drops the rest.
    const size_t held = fdsHeld();
    const size_t reserved = mFdsReserved > held ? mFdsReserved - held : 0;
    const size_t room =
            mBudget == nullptr ? kMaxFrameFds : std::min<size_t>(kMaxFrameFds, reserved);
    msghdr msg = {};
    msg.msg_iov = iov;
    msg.msg_iovlen = iovCount;
    msg.msg_control = room != 0 ? control : nullptr;
    // CMSG_LEN, not CMSG_SPACE, whose padding could let one more fd through: on 64-bit Linux one
    // fd needs 20 bytes, but the padded 24 would hold two.
    msg.msg_controllen = room != 0 ? CMSG_LEN(sizeof(int) * room) : 0;
    ssize_t received;
    do {
        // MSG_CMSG_CLOEXEC marks the fds close-on-exec as they arrive, so a process started by
        // another thread cannot inherit them.
        received = recvmsg(fd, &msg, MSG_CMSG_CLOEXEC | flags);
    } while (received < 0 && errno == EINTR);
    if (received < 0) {
        const int errnum = errno;
        if (errnum == EAGAIN || errnum == EWOULDBLOCK) return Read::kDry;
        // A peer that left with our last reply unread resets the connection.
        if (errnum == ECONNRESET) return Read::kEnd;
        error->errnum = errnum;
        error->text = std::string("receive failed: ") + std::strerror(errnum);
        return Read::kError;
    }
    if (received == 0) return Read::kEnd;
    // Advanced before the fds are recorded, so mStreamOffset - 1 below is the position of this
    // read's last byte.
    mStreamOffset += static_cast<uint64_t>(received);
    for (cmsghdr* cmsg = CMSG_FIRSTHDR(&msg); cmsg != nullptr; cmsg = CMSG_NXTHDR(&msg, cmsg)) {
        if (cmsg->cmsg_level != SOL_SOCKET || cmsg->cmsg_type != SCM_RIGHTS) continue;
        // The count follows from the length: on 64-bit Linux a cmsg_len of 28 less the 16-byte
        // header leaves 12 bytes, or 3 fds.
        const size_t count = (cmsg->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        const auto* fds = reinterpret_cast<const int*>(CMSG_DATA(cmsg));
        for (size_t i = 0; i < count; ++i) {
            int one;
            std::memcpy(&one, fds + i, sizeof(one));
            // Each fd gets an owner before the checks below, so the error returns do not leak it.
            mPendingFds.push_back({mStreamOffset - 1, android::base::unique_fd(one)});
        }
    }
    if ((msg.msg_flags & MSG_CTRUNC) != 0) {
        // The kernel drops fds that do not fit, or that this process has no room for.
        frameMalformed(error, "fds of a frame lost: more than " + std::to_string(kMaxFrameFds) +
                                      " were sent, more than the peer's share of the service's "
                                      "descriptors, or this process is out of descriptors");
        return Read::kError;
    }
    // The sum can exceed the limit even though each read keeps within it, as fds of earlier reads
    // are still pending.
    if (mPendingFds.size() > kMaxFrameFds) {
        frameMalformed(error, "frame carries more than " + std::to_string(kMaxFrameFds) + " fds");
        return Read::kError;
    }
    mLastReceived = static_cast<size_t>(received);
    return Read::kGot;
}

ReceiveStep FrameAssembler::endOfStream(IoError* error) {
    // An end between frames is a normal close; only one inside a frame is an error.
    if (!inFrame()) return ReceiveStep::kClosed;
    if (!headerKnown()) {
        frameMalformed(error, kClosedInsideHeader);
    } else {
        frameMalformed(error, "connection closed after " +
                                      std::to_string(receivedBytes() - kHeaderBytes) + " of " +
                                      std::to_string(streamBytes() - kHeaderBytes) +
                                      " payload bytes");
    }
    // Set last, so that this errno stands whatever frameMalformed() stored.
    error->errnum = ECONNRESET;
    return ReceiveStep::kError;
}

ReceiveStep FrameAssembler::stalled(IoError* error) {
    error->errnum = ETIMEDOUT;
    const std::string of = headerKnown() ? std::to_string(streamBytes()) + " bytes"
                                         : "a " + std::to_string(kHeaderBytes) + "-byte header";
    // Both counts include the header, unlike those in endOfStream(), which cover the body alone.
    error->text = "frame stalled: " + std::to_string(receivedBytes()) + " of " + of +
                  " arrived within its deadline of " + std::to_string(deadlineMs()) + " ms";
    return ReceiveStep::kError;
}

}  // namespace android::hardware::details
