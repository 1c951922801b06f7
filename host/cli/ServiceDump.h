// The service's dump, read through debug(fd, options) into a memory file,
// and what the tool reads from it: the figures' JSON and the latest refusal
// the service made of this user's calls.
//
// Thread-safety: stateless functions; one call at a time per Invocation.
#ifndef ZYLVNDHAL_CLI_SERVICEDUMP_H
#define ZYLVNDHAL_CLI_SERVICEDUMP_H

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "Command.h"
#include "Outcome.h"

namespace zylvndhal::cli {

/**
 * Calls debug(fd, args) with a memory file and reads back what the service wrote. A dump
 * that stalls past the invocation's deadline ends the process with what came so far.
 * @param text the dump's text
 * @return the outcome with the call recorded
 */
Outcome dumpWith(const Invocation& in, const std::vector<std::string>& args, std::string* text);

/**
 * Why the service refused this user's latest call of method, as its figures say
 * (e.g. "refused by the dropbox quota: 5.4 MiB of 8 MiB used").
 * @param callStart when the call began: a refusal older than the call is no answer for it
 * @return the reason, or nothing when the service names none
 */
std::optional<std::string> latestRefusal(const Invocation& in, const std::string& method,
                                         std::chrono::steady_clock::time_point callStart);

}  // namespace zylvndhal::cli

#endif  // ZYLVNDHAL_CLI_SERVICEDUMP_H
