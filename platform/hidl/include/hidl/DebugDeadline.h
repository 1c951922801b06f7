// How long a served object's debug() dump may take to reach its caller.
//
// The transport makes the dump in memory and then writes it to the caller's
// fd without blocking; what the reader has not taken when the deadline
// passes is dropped, with a warning. Constants only: thread-safe.
#ifndef HIDL_DEBUGDEADLINE_H
#define HIDL_DEBUGDEADLINE_H

#include <hidl/RequiresCxx17.h>

#include <chrono>

namespace android::hardware::details {

/** From a debug() call's arrival to the last byte of its dump written. */
inline constexpr std::chrono::milliseconds kDebugWriteDeadline{1000};

}  // namespace android::hardware::details

#endif  // HIDL_DEBUGDEADLINE_H
