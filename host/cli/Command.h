// A subcommand of zylvndhal-cli: its name, its help, the checks of its
// arguments and what it runs against the service.
//
// Thread-safety: immutable once built; plan() and the action it returns are
// called on one thread.
#ifndef ZYLVNDHAL_CLI_COMMAND_H
#define ZYLVNDHAL_CLI_COMMAND_H

#include <vendor/tevo/hardware/zylvndhal/1.0/IZylvndhal.h>

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "CallDeadline.h"
#include "GlobalOptions.h"
#include "Outcome.h"

namespace zylvndhal::cli {

using ::vendor::tevo::hardware::zylvndhal::V1_0::IZylvndhal;

/** What a subcommand checks before anything is sent. */
struct Request {
    const GlobalOptions& options;
    /** The subcommand's arguments, options for the tool removed. */
    const std::vector<std::string>& args;
    /** Where notes for the person go (standard error). */
    std::ostream& notes;
    /** Whether standard input is a terminal, so reading it would wait for typing. */
    bool inputIsTerminal = false;
};

/** What a subcommand gets to work with once its arguments passed. */
struct Invocation {
    const GlobalOptions& options;
    const std::vector<std::string>& args;
    /** The connected service; null for commands that need none. */
    android::sp<IZylvndhal> service;
    /** Where a progress bar and notes may be drawn. */
    std::ostream& progress;
    /** Whether progress is a terminal a person watches. */
    bool progressIsTerminal = false;
    /** Standard output, for a command that writes as it goes; and whether it is a terminal. */
    std::ostream* out = nullptr;
    bool outIsTerminal = false;
    /** The bound on the wait for the service; null when the command has none. */
    CallDeadline* deadline = nullptr;
};

/** The calls a subcommand makes, with what its checks prepared. */
using Action = std::function<Outcome(const Invocation&)>;

/** The arguments checked: either the action to run, or why nothing is sent. */
class Plan {
  public:
    /** The arguments passed; run action once the service is reached. */
    static Plan run(Action action);
    /** Nothing is sent: the outcome says why. */
    static Plan refuse(ExitStatus status, std::string message);

    bool accepted() const { return static_cast<bool>(mAction); }
    const Action& action() const { return mAction; }
    const Outcome& refusal() const { return mRefusal; }

  private:
    Action mAction;
    Outcome mRefusal;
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
    /** Checks the arguments and reads local input, before the service is reached. */
    std::function<Plan(const Request&)> plan;
    /** Options of this command alone, handed to plan among the arguments. */
    std::vector<std::string> ownOptions = {};

    bool answersTo(const std::string& word) const;
};

/** A plan for a command whose arguments need no check beyond their count. */
std::function<Plan(const Request&)> always(Action action);

}  // namespace zylvndhal::cli

#endif  // ZYLVNDHAL_CLI_COMMAND_H
