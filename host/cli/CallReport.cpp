#include "CallReport.h"

namespace zylvndhal::cli {

bool wentThrough(Outcome* outcome, const CallRecord& call,
                 const android::hardware::details::return_status& ret) {
    if (ret.isOk()) return true;
    outcome->addCall(call);
    if (ret.isDeadObject()) {
        outcome->fail(ExitStatus::kUnavailable,
                      "the service died during " + call.method + "; the call got no answer");
    } else {
        outcome->fail(ExitStatus::kUnavailable,
                      call.method + " failed in the transport: " + ret.description());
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

}  // namespace zylvndhal::cli
