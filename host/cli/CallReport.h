// Turns the answer of one service call into the outcome of a subcommand: the
// call is recorded with its answer, and a transport failure or a failure
// value becomes a message that names the method and what it answered.
//
// Thread-safety: stateless functions.
#ifndef ZYLVNDHAL_CLI_CALLREPORT_H
#define ZYLVNDHAL_CLI_CALLREPORT_H

#include <hidl/Status.h>

#include <string>

#include "Outcome.h"

namespace zylvndhal::cli {

/**
 * Checks that a call whose transport status is status reached the service
 * and came back. If not, records the call without an answer and makes the
 * outcome a transport failure, one that says so when the service died during
 * the call, or names the limit when the service refused it.
 * @return true when the call went through and its value may be read
 */
bool statusWentThrough(Outcome* outcome, const CallRecord& call,
                       const android::hardware::Status& status);

/** The same for the call's Return, which counts as checked afterwards. */
template <typename T>
bool wentThrough(Outcome* outcome, const CallRecord& call,
                 const android::hardware::Return<T>& ret) {
    return ret.isOk() || statusWentThrough(outcome, call, ret.status());
}

/**
 * Records a call that went through; if failed, the outcome becomes a refusal
 * "METHOD answered ANSWER" followed by hint.
 */
void report(Outcome* outcome, const CallRecord& call, bool failed, const std::string& hint = "");

}  // namespace zylvndhal::cli

#endif  // ZYLVNDHAL_CLI_CALLREPORT_H
