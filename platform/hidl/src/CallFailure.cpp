#include <hidl/CallFailure.h>

namespace android::hardware::details {

namespace {

// A refusal is a transaction the service could not take, as a binder
// transaction beyond the target's resources fails.
constexpr status_t kRefusedError = FAILED_TRANSACTION;

}  // namespace

CallFailure callFailureOf(const Status& status) {
    if (status.isOk()) return CallFailure::kNone;
    switch (status.transactionError()) {
        case DEAD_OBJECT:
            return CallFailure::kServiceDied;
        case kRefusedError:
            return CallFailure::kRefused;
        default:
            return CallFailure::kOther;
    }
}

Status refusedStatus(const std::string& limit) {
    return Status::fromStatusT(kRefusedError, ("refused by the service: " + limit).c_str());
}

}  // namespace android::hardware::details
