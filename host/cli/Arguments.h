// Checks and conversions of subcommand arguments, done before anything is
// sent so a mistyped number never reaches the service.
//
// Thread-safety: stateless functions.
#ifndef ZYLVNDHAL_CLI_ARGUMENTS_H
#define ZYLVNDHAL_CLI_ARGUMENTS_H

#include <chrono>
#include <cstdint>
#include <string>

namespace zylvndhal::cli {

/** A whole decimal int32_t, optionally signed; no blanks, nothing after it. */
bool parseInt32(const std::string& text, int32_t* value);

/**
 * A span of seconds, e.g. "30" or "0.5": digits with at most one '.', up to a day. Parsed to
 * whole milliseconds, a nonzero span at least one.
 */
bool parseSeconds(const std::string& text, std::chrono::milliseconds* value);

/** A module number: digits 0-9 only (leading zeros allowed), at most kMaxModuleNumber. */
bool isModuleNumber(const std::string& text);

/** Why text is refused as a MODULE argument. */
std::string notAModuleNumber(const std::string& text);

/** What the help of a command with a MODULE argument says about it. */
std::string moduleHelp();

}  // namespace zylvndhal::cli

#endif  // ZYLVNDHAL_CLI_ARGUMENTS_H
