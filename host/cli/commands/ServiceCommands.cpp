#include "Commands.h"

namespace zylvndhal::cli {

std::vector<Command> serviceCommands() {
    std::vector<Command> commands;
    for (auto group : {dropboxCommands, vendorDataCommands, campaignCommands, baseCommands}) {
        for (Command& command : group()) commands.push_back(std::move(command));
    }
    return commands;
}

}  // namespace zylvndhal::cli
