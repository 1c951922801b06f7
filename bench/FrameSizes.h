// The sizes of the HAL's frames, for baselines that move as many bytes as a
// call does: the header, the payload and its out-of-line bytes.
#ifndef ZYLVNDHAL_BENCH_FRAMESIZES_H
#define ZYLVNDHAL_BENCH_FRAMESIZES_H

#include <hidl/transport/Wire.h>

#include <cstddef>

namespace zylvndhal::bench {

/** The size of the frame that carries payload. */
inline size_t frameBytes(const android::hardware::details::WireWriter& payload) {
    return sizeof(android::hardware::details::FrameHeader) + payload.bytes().size() +
           payload.outOfLineSize();
}

/** A reply's payload as far as every reply has it: the OK status. */
inline android::hardware::details::WireWriter replyOpening() {
    android::hardware::details::WireWriter reply;
    reply.writeStatus(android::hardware::Status::ok());
    return reply;
}

}  // namespace zylvndhal::bench

#endif  // ZYLVNDHAL_BENCH_FRAMESIZES_H
