// The command line of zylvndhal-cli: global options, the subcommand and its
// arguments, help, the connection to the service and the printing of the
// outcome. Every argument, the instance name included, is checked before the
// service is reached.
//
// Thread-safety: one run() at a time.
#ifndef ZYLVNDHAL_CLI_CLI_H
#define ZYLVNDHAL_CLI_CLI_H

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "Command.h"
#include "GlobalOptions.h"

namespace zylvndhal::cli {

/**
 * Reaches the service the options name.
 * @param whyNot set to a sentence for a person when there is no service
 * @return the service, or null
 */
using ServiceConnector =
        std::function<android::sp<IZylvndhal>(const GlobalOptions& options, std::string* whyNot)>;

/** Which of the tool's streams a person watches. */
struct Terminals {
    /** Standard error: a progress bar may be drawn. */
    bool err = false;
    /** Standard input: reading it waits for typing, so the tool says so. */
    bool input = false;
    /** Standard output: a watch redraws the screen. */
    bool out = false;
};

class Cli {
  public:
    /**
     * @param commands  every subcommand, in the order the help lists them
     * @param connect   how commands that need the service reach it
     * @param out       where results and help go
     * @param err       where failures, notes and the progress bar go
     * @param terminals which streams are terminals
     */
    Cli(std::vector<Command> commands, ServiceConnector connect, std::ostream& out,
        std::ostream& err, Terminals terminals = {});

    /**
     * Runs one command line.
     * @param args the arguments after the program name
     * @return the exit status
     */
    int run(const std::vector<std::string>& args);

  private:
    const Command* find(const std::string& word) const;
    std::string overview() const;
    /** What a bare command line gets: the usage line, the commands' names, where help is. */
    std::string shortUsage() const;
    /** The tool's version, as one JSON object when --json is among args. */
    int printVersion(const std::vector<std::string>& args);
    std::string commandHelp(const Command& command) const;
    int runCommand(const Command& command, const std::vector<std::string>& args, size_t first,
                   GlobalOptions options);
    int finish(const Outcome& outcome, const GlobalOptions& options, const std::string& command);
    /** What the process writes when it ends on an expired deadline. */
    CallDeadline::LastWords lastWords(const Outcome& outcome, const GlobalOptions& options,
                                      const std::string& command) const;
    int usageError(const std::string& message, const GlobalOptions& options,
                   const std::string& command);

    std::vector<Command> mCommands;
    ServiceConnector mConnect;
    std::ostream& mOut;
    std::ostream& mErr;
    Terminals mTerminals;
};

/** The tool's name in messages. */
inline constexpr char kProgramName[] = "zylvndhal-cli";

/** The tool's version: the service's version text, the project's version and source revision. */
const char* toolVersion();

}  // namespace zylvndhal::cli

#endif  // ZYLVNDHAL_CLI_CLI_H
