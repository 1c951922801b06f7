// The command line of zylvndhal-cli: global options, the subcommand and its
// arguments, help, the connection to the service and the printing of the
// outcome.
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

class Cli {
  public:
    /**
     * @param commands      every subcommand, in the order the help lists them
     * @param connect       how commands that need the service reach it
     * @param out           where results and help go
     * @param err           where failures and the progress bar go
     * @param errIsTerminal whether err is a terminal, so a progress bar may be drawn
     */
    Cli(std::vector<Command> commands, ServiceConnector connect, std::ostream& out,
        std::ostream& err, bool errIsTerminal = false);

    /**
     * Runs one command line.
     * @param args the arguments after the program name
     * @return the exit status
     */
    int run(const std::vector<std::string>& args);

  private:
    const Command* find(const std::string& word) const;
    std::string overview() const;
    std::string commandHelp(const Command& command) const;
    int finish(const Outcome& outcome, const GlobalOptions& options, const std::string& command);
    int usageError(const std::string& message, const GlobalOptions& options,
                   const std::string& command);

    std::vector<Command> mCommands;
    ServiceConnector mConnect;
    std::ostream& mOut;
    std::ostream& mErr;
    bool mErrIsTerminal;
};

/** The tool's name in messages. */
inline constexpr char kProgramName[] = "zylvndhal-cli";

}  // namespace zylvndhal::cli

#endif  // ZYLVNDHAL_CLI_CLI_H
