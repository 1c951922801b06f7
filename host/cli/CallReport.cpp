#include "CallReport.h"

#include <hidl/CallFailure.h>

namespace zylvndhal::cli {

bool statusWentThrough(Outcome* outcome, const CallRecord& call,
                       const android::hardware::Status& status) {
    if (status.isOk()) return true;
    outcome->addCall(call);
    namespace transport = android::hardware;
    switch (transport::callFailureOf(status)) {
        case transport::CallFailure::kServiceDied:
            outcome->fail(ExitStatus::kUnavailable,
                          "the service died during " + call.method + "; the call got no answer");
            break;
        case transport::CallFailure::kRefused:
            // The service lives: it named the limit that this call met.
            outcome->fail(ExitStatus::kUnavailable,
                          status.exceptionMessage() + "; " + call.method + " was not served");
            break;
        default:
            outcome->fail(ExitStatus::kUnavailable,
                          call.method + " failed in the transport: " + status.description());
            break;
    }
    return false;
}

void report(Outcome* outcome, const CallRecord& call, bool failed, const std::string& hint) {
    outcome->addCall(call);
    if (!failed) return;
    // With method "request_read", answer text "false" and hint "try later" the message reads
    // "request_read answered false; try later".
    std::string message = call.method + " answered " + call.answerText();
    if (!hint.empty()) message += "; " + hint;
    outcome->fail(ExitStatus::kRefused, message);
}

}  // namespace zylvndhal::cli
