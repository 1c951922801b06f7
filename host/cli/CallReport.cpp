#include "CallReport.h"

namespace zylvndhal::cli {

bool wentThrough(Outcome* outcome, const CallRecord& call,
                 const android::hardware::details::return_status& ret) {
    if (ret.isOk()) return true;
    outcome->addCall(call);
    outcome->fail(ExitStatus::kUnavailable,
                  call.method + " failed in the transport: " + ret.description());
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
        return "the service takes only paths that start with '/' (below /data/vendor/pomu)";
    }
    if (path.find("..") != std::string::npos) {
        return "the service refuses every path that holds \"..\"";
    }
    return fallback;
}

}  // namespace zylvndhal::cli
