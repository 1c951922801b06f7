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
 * Checks that a call reached the service and came back. If not, records the
 * call without an answer and makes the outcome a transport failure, one that
 * says so when the service died during the call, or names the limit when the
 * service refused it.
 * @param ret the call's Return; it counts as checked afterwards
 * @return true when the call went through and its value may be read
 */
bool wentThrough(Outcome* outcome, const CallRecord& call,
                 const android::hardware::details::return_status& ret);

/**
 * Records a call that went through; if failed, the outcome becomes a refusal
 * "METHOD answered ANSWER" followed by hint.
 */
void report(Outcome* outcome, const CallRecord& call, bool failed, const std::string& hint = "");

}  // namespace zylvndhal::cli

#endif  // ZYLVNDHAL_CLI_CALLREPORT_H
