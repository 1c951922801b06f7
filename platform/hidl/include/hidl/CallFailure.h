// What kind of transport failure a call's status is, for callers that act on
// it (a tool choosing its words and exit status) rather than parse its text.
//
// Thread-safety: functions of their arguments only.
#ifndef HIDL_CALLFAILURE_H
#define HIDL_CALLFAILURE_H

#include <hidl/Status.h>

#include <string>

namespace android::hardware::details {

enum class CallFailure {
    /** The call went through. */
    kNone,
    /** The service is gone (DEAD_OBJECT); death recipients were told. */
    kServiceDied,
    /** The service lives but refused the call's connection: one of its limits was met. */
    kRefused,
    /** Anything else: a malformed reply, an argument beyond the limits, an I/O error. */
    kOther,
};

/** The kind of failure status is. */
CallFailure callFailureOf(const Status& status);

/**
 * The status of a call whose connection the service refused; its message is
 * "refused by the service: " and the limit's text.
 */
Status refusedStatus(const std::string& limit);

}  // namespace android::hardware::details

namespace android::hardware {

// The public names of the transport's own.
using details::CallFailure;
using details::callFailureOf;

}  // namespace android::hardware

#endif  // HIDL_CALLFAILURE_H
