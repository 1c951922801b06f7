// The subcommands of zylvndhal-cli, by the part of the service they use.
//
// Thread-safety: each call builds a new table.
#ifndef ZYLVNDHAL_CLI_COMMANDS_COMMANDS_H
#define ZYLVNDHAL_CLI_COMMANDS_COMMANDS_H

#include <hidl/TransportLimits.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "../Command.h"

namespace zylvndhal::cli {

/** The largest byte vector or text one call carries. */
inline constexpr size_t kMaxCallBytes = android::hardware::kMaxBlobBytes;

/** A size for help texts, e.g. "64 MiB"; bytes is a whole number of MiB. */
inline std::string inMiB(uint64_t bytes) {
    return std::to_string(bytes >> 20) + " MiB";
}

/**
 * Tells the person that command reads standard input, when source is "-" and
 * standard input is a terminal: otherwise the tool would wait in silence.
 */
void noteTerminalInput(const Request& request, const std::string& command,
                       const std::string& source);

/** mkdir, rmtree, write, push, setprop. */
std::vector<Command> dropboxCommands();
/** build-id, version, status, get-vnd-data, netstats, set-vnd-data. */
std::vector<Command> vendorDataCommands();
/** camp-start, camp-stop, module-start, module-stop. */
std::vector<Command> campaignCommands();
/** ping, info, debug: what every HIDL service answers; stats: its figures. */
std::vector<Command> baseCommands();
/** stats: the service's figures. */
Command statsCommand();
/** All the groups above, in that order. */
std::vector<Command> serviceCommands();

}  // namespace zylvndhal::cli

#endif  // ZYLVNDHAL_CLI_COMMANDS_COMMANDS_H
