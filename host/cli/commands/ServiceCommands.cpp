/*
 * Gathers the four command groups into one list for the command line, and tells a user at a
 * terminal that a command waits for typed input.
 */
#include "../Cli.h"
#include "../LocalInput.h"
#include "Commands.h"

namespace zylvndhal::cli {

void noteTerminalInput(const Request& request, const std::string& command,
                       const std::string& source) {
    if (source != kStdinName || !request.inputIsTerminal) return;
    request.notes << kProgramName << ": " << command
                  << ": reading standard input; end it with Ctrl-D at the start of a line\n"
                  << std::flush;
}

std::vector<Command> serviceCommands() {
    std::vector<Command> commands;
    // The groups' order here is the order of the commands in the result.
    for (auto group : {dropboxCommands, vendorDataCommands, campaignCommands, baseCommands}) {
        for (Command& command : group()) commands.push_back(std::move(command));
    }
    return commands;
}

}  // namespace zylvndhal::cli
