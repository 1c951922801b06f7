// A subcommand of zylvndhal-cli: its name, its help and what it runs.
//
// Thread-safety: immutable once built; run() is called on one thread.
#ifndef ZYLVNDHAL_CLI_COMMAND_H
#define ZYLVNDHAL_CLI_COMMAND_H

#include <vendor/tevo/hardware/zylvndhal/1.0/IZylvndhal.h>

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "GlobalOptions.h"
#include "Outcome.h"

namespace zylvndhal::cli {

using ::vendor::tevo::hardware::zylvndhal::V1_0::IZylvndhal;

/** What a subcommand gets to work with. */
struct Invocation {
    const GlobalOptions& options;
    /** The subcommand's arguments, options for the tool removed. */
    const std::vector<std::string>& args;
    /** The connected service; null for commands that need none. */
    android::sp<IZylvndhal> service;
    /** Where a progress bar may be drawn. */
    std::ostream& progress;
    /** Whether progress is a terminal a person watches. */
    bool progressIsTerminal = false;
};

struct Command {
    std::string name;
    std::vector<std::string> aliases;
    /** Arguments as the usage line shows them, e.g. "PATH [FILE]". */
    std::string synopsis;
    /** One line for the list of commands. */
    std::string summary;
    /** What --help shows below the usage line. */
    std::string help;
    size_t minArgs = 0;
    size_t maxArgs = 0;
    bool needsService = true;
    std::function<Outcome(const Invocation&)> run;

    bool answersTo(const std::string& word) const;
};

}  // namespace zylvndhal::cli

#endif  // ZYLVNDHAL_CLI_COMMAND_H
