/*
 * Judges a frame header by its own fields, stopping at the first limit it breaks and reporting
 * that through frameMalformed(). The magic is tested first, since the other fields mean nothing
 * without it; the budget comes last and applies only where the caller passes one.
 */
#include "FrameHeaderCheck.h"

namespace android::hardware::details {

bool frameMalformed(IoError* error, std::string text) {
    error->errnum = 0;
    error->text = std::move(text);
    return false;
}

bool checkFrameHeader(const FrameHeader& header, const FrameBudget* budget, IoError* error) {
    if (header.magic != kFrameMagic) return frameMalformed(error, "frame without the frame magic");
    if (header.outOfLineSize > kMaxBlobBytes) {
        return frameMalformed(error, "frame of " + std::to_string(header.outOfLineSize) +
                                             " out-of-line bytes exceeds the limit of " +
                                             std::to_string(kMaxBlobBytes));
    }
    // Widened before adding, so that the sum cannot wrap in 32 bits: 4294967295 plus 2 would come
    // to 1 and pass the limit.
    const uint64_t total = uint64_t{header.payloadSize} + header.outOfLineSize;
    if (total > kMaxPayloadBytes) {
        return frameMalformed(error, "frame payload of " + std::to_string(total) +
                                             " bytes exceeds the limit of " +
                                             std::to_string(kMaxPayloadBytes));
    }
    if (header.fdCount > kMaxFrameFds) {
        return frameMalformed(error, "frame announces " + std::to_string(header.fdCount) + " fds");
    }
    if (header.outOfLineInMemory() && header.fdCount == 0) {
        return frameMalformed(error, "byte vector of " + std::to_string(header.outOfLineSize) +
                                             " bytes comes without its memfd");
    }
    // The header's own bytes count towards the budget, though the text reports the payload alone.
    if (budget != nullptr && !budget->couldEverHold(total + sizeof(FrameHeader))) {
        return frameMalformed(error, "frame of " + std::to_string(total) +
                                             " bytes exceeds the service's frame budget of " +
                                             std::to_string(budget->limit()) + " bytes");
    }
    return true;
}

}  // namespace android::hardware::details
