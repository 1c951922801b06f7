// The tool's commands about instances rather than one service's methods:
// list, which finds every instance that answers, and wait, which waits for
// one to answer; with every other command, the tool's whole table.
//
// Thread-safety: each call builds a new table.
#ifndef ZYLVNDHAL_CLI_INSTANCECOMMANDS_H
#define ZYLVNDHAL_CLI_INSTANCECOMMANDS_H

#include <vector>

#include "Command.h"

namespace zylvndhal::cli {

/** Every command of zylvndhal-cli, in the order its help lists them. */
std::vector<Command> allCommands();

}  // namespace zylvndhal::cli

#endif  // ZYLVNDHAL_CLI_INSTANCECOMMANDS_H
