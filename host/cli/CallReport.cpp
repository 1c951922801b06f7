#include "CallReport.h"

#include <hidl/transport/CallFailure.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/VendorDataProtocol.h>

namespace zylvndhal::cli {

bool wentThrough(Outcome* outcome, const CallRecord& call,
                 const android::hardware::details::return_status& ret) {
    if (ret.isOk()) return true;
    outcome->addCall(call);
    namespace transport = android::hardware::details;
    switch (transport::callFailureOf(ret.status())) {
        case transport::CallFailure::kServiceDied:
            outcome->fail(ExitStatus::kUnavailable,
                          "the service died during " + call.method + "; the call got no answer");
            break;
        case transport::CallFailure::kRefused:
            // The service lives: it named the limit that this call met.
            outcome->fail(ExitStatus::kUnavailable,
                          ret.status().exceptionMessage() + "; " + call.method + " was not served");
            break;
        default:
            outcome->fail(ExitStatus::kUnavailable,
                          call.method + " failed in the transport: " + ret.description());
            break;
    }
    return false;
}

void report(Outcome* outcome, const CallRecord& call, bool failed, const std::string& hint) {
    outcome->addCall(call);
    if (!failed) return;
    std::string message = call.method + " answered " + call.answerText();
    if (!hint.empty()) message += "; " + hint;
    outcome->fail(ExitStatus::kRefused, message);
}

std::string pathHint(const std::string& path, const std::string& fallback) {
    if (path.empty() || path[0] != '/') {
        return std::string("the service takes only paths that start with '/' (below ") +
               ::vendor::tevo::hardware::zylvndhal::V1_0::protocol::kVendorDataRoot + ")";
    }
    if (path.find("..") != std::string::npos) {
        return "the service refuses every path that holds \"..\"";
    }
    return fallback;
}

}  // namespace zylvndhal::cli
