/*
 * Builds Status values, turns them into readable text, and stops the process when a failed call
 * goes unnoticed. A Status pairs an exception code with a status_t that counts only beside
 * EX_TRANSACTION_FAILED, and the factories keep the two in step. description() joins the names of
 * both with the message; return_status logs that text and aborts when an unchecked failure is
 * dropped or overwritten, or when a value is asked of a failed call.
 */
#include <hidl/HidlSupport.h>
#include <hidl/Status.h>
#include <log/log.h>

#include <cstdlib>
#include <cstring>

namespace android::hardware {

namespace {

const char* exceptionName(int32_t exception) {
    switch (exception) {
        case Status::EX_NONE:
            return "EX_NONE";
        case Status::EX_SECURITY:
            return "EX_SECURITY";
        case Status::EX_BAD_PARCELABLE:
            return "EX_BAD_PARCELABLE";
        case Status::EX_ILLEGAL_ARGUMENT:
            return "EX_ILLEGAL_ARGUMENT";
        case Status::EX_NULL_POINTER:
            return "EX_NULL_POINTER";
        case Status::EX_ILLEGAL_STATE:
            return "EX_ILLEGAL_STATE";
        case Status::EX_NETWORK_MAIN_THREAD:
            return "EX_NETWORK_MAIN_THREAD";
        case Status::EX_UNSUPPORTED_OPERATION:
            return "EX_UNSUPPORTED_OPERATION";
        case Status::EX_HAS_REPLY_HEADER:
            return "EX_HAS_REPLY_HEADER";
        case Status::EX_TRANSACTION_FAILED:
            return "EX_TRANSACTION_FAILED";
        default:
            return "EX_UNKNOWN";
    }
}

// The platform's names, so a failed call says DEAD_OBJECT rather than the
// errno that happens to share its value.
std::string statusName(status_t status) {
    switch (status) {
        case UNKNOWN_ERROR:
            return "UNKNOWN_ERROR";
        case NO_MEMORY:
            return "NO_MEMORY";
        case INVALID_OPERATION:
            return "INVALID_OPERATION";
        case BAD_VALUE:
            return "BAD_VALUE";
        case BAD_TYPE:
            return "BAD_TYPE";
        case NAME_NOT_FOUND:
            return "NAME_NOT_FOUND";
        case PERMISSION_DENIED:
            return "PERMISSION_DENIED";
        case NO_INIT:
            return "NO_INIT";
        case ALREADY_EXISTS:
            return "ALREADY_EXISTS";
        case DEAD_OBJECT:
            return "DEAD_OBJECT";
        case FAILED_TRANSACTION:
            return "FAILED_TRANSACTION";
        case TIMED_OUT:
            return "TIMED_OUT";
        case UNKNOWN_TRANSACTION:
            return "UNKNOWN_TRANSACTION";
        default:
            // Other small negatives are read as negated errno values: -5 gives the text of errno
            // 5. The lower bound also keeps the negation from overflowing on the most negative
            // integer.
            if (status < 0 && status > -4096) return std::strerror(-status);
            return "status " + std::to_string(status);
    }
}

}  // namespace

Status Status::fromExceptionCode(int32_t exceptionCode) {
    return fromExceptionCode(exceptionCode, "");
}

Status Status::fromExceptionCode(int32_t exceptionCode, const char* message) {
    // A transaction failure must not carry OK, so without a given cause it gets UNKNOWN_ERROR. A
    // null message becomes an empty one.
    return Status(exceptionCode, exceptionCode == EX_TRANSACTION_FAILED ? UNKNOWN_ERROR : OK,
                  message != nullptr ? message : "");
}

Status Status::fromStatusT(status_t status) {
    return fromStatusT(status, "");
}

Status Status::fromStatusT(status_t status, const char* message) {
    // Success has no message: whatever text came with OK is dropped.
    if (status == OK) return Status();
    return Status(EX_TRANSACTION_FAILED, status, message != nullptr ? message : "");
}

// For example, DEAD_OBJECT with the message "gone" reads "Status(EX_TRANSACTION_FAILED,
// DEAD_OBJECT): gone".
std::string Status::description() const {
    if (mException == EX_NONE) return "No error";
    std::string text = std::string("Status(") + exceptionName(mException);
    if (mException == EX_TRANSACTION_FAILED) {
        text += ", " + statusName(mErrorCode);
    }
    text += ")";
    if (!mMessage.empty()) text += ": " + mMessage;
    return text;
}

namespace details {

void logAlwaysFatal(const char* message) {
    __android_log_print(ANDROID_LOG_FATAL, "HidlSupport", "%s", message);
    // Logging at fatal priority does not end the process by itself.
    std::abort();
}

return_status& return_status::operator=(return_status&& other) noexcept {
    // Without this, a self-assignment would mark an unchecked failure as checked.
    if (this == &other) return *this;
    // The old status is about to be lost, so it is held to the same rule as in the destructor.
    if (!mCheckedStatus && !isOkUnchecked()) {
        logAlwaysFatal(("Failed HIDL return status not checked: " + mStatus.description()).c_str());
    }
    mStatus = other.mStatus;
    mCheckedStatus = other.mCheckedStatus;
    // The duty to check moves with the status; the source may now be destroyed quietly.
    other.mCheckedStatus = true;
    return *this;
}

return_status::~return_status() {
    if (!mCheckedStatus && !isOkUnchecked()) {
        logAlwaysFatal(("Failed HIDL return status not checked: " + mStatus.description()).c_str());
    }
}

void return_status::assertOk() const {
    if (!isOk()) {
        logAlwaysFatal(
                ("Attempted to retrieve value from failed HIDL call: " + mStatus.description())
                        .c_str());
    }
}

}  // namespace details
}  // namespace android::hardware
