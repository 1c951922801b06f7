// What a frame's header may announce, checked before anything it announces
// is read or held: the limits of the wire and the service's frame budget.
//
// Thread-safety: stateless functions.
#ifndef HIDL_FRAME_FRAMEHEADERCHECK_H
#define HIDL_FRAME_FRAMEHEADERCHECK_H

#include <hidl/transport/FrameIo.h>
#include <hidl/transport/Wire.h>

#include <string>

#include "FrameBudget.h"

namespace android::hardware::details {

/** Why a connection whose peer hung up before a whole header is closed. */
inline constexpr char kClosedInsideHeader[] = "connection closed inside a frame header";

/** Sets error to a malformed frame's reason (errno 0). @return false, for the caller's return */
bool frameMalformed(IoError* error, std::string text);

/**
 * @param budget the service's budget, for a frame it could never hold; null on the client
 * @return true when the header is within every limit; else false with error set
 */
bool checkFrameHeader(const FrameHeader& header, const FrameBudget* budget, IoError* error);

}  // namespace android::hardware::details

#endif  // HIDL_FRAME_FRAMEHEADERCHECK_H
