#include "Cli.h"

#include <hidl/SocketTransport.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/VendorDataProtocol.h>

#include <algorithm>
#include <cctype>
#include <sstream>

#include "Arguments.h"
#include "Quote.h"
#include "commands/Commands.h"

#ifndef ZYLVNDHAL_CLI_VERSION
#error "the build defines ZYLVNDHAL_CLI_VERSION, the project's version"
#endif

namespace zylvndhal::cli {
namespace {

namespace transport = android::hardware;
namespace protocol = ::vendor::tevo::hardware::zylvndhal::V1_0::protocol;

std::string globalHelp() {
    return std::string(R"(Global options (before or after the command):
  -i, --instance NAME   the service instance to call (default: ")") +
           ::vendor::tevo::hardware::zylvndhal::V1_0::kDefaultInstance + "\")\n" +
           R"(      --json            print one JSON object on stdout: the calls made with
                        their answers, "ok", "exit_status" and, on failure,
                        "error"
      --wait            wait up to )" +
           std::to_string(transport::kGetServiceTimeoutMs / 1000) +
           R"( s for the service to appear
      --timeout SECONDS give up when the service has not answered for this
                        long (default )" +
           std::to_string(GlobalOptions::kDefaultTimeout.count() / 1000) +
           R"(; 0: no limit); a push's progress counts
                        as an answer
  -q, --quiet           no progress bar
  -v, --verbose         show the transport's notes as well
  -h, --help            this help; COMMAND --help tells about one command
      --version         print the tool's version
  --                    everything after it is an argument, even one that
                        starts with '-'

Paths name entries below the dropbox root )" +
           protocol::kVendorDataRoot + R"( and start with '/'.
The socket directory is $HIDL_SOCKET_DIR (default )" +
           transport::kDefaultSocketDir + R"().
A byte vector or text may carry at most )" +
           inMiB(kMaxCallBytes) + R"(.

Exit status:
  0    the service did what was asked
  1    the service answered with its failure value (the message names the
       method and its answer)
  2    bad arguments, a FILE that cannot be opened, or input the service
       cannot take (nothing was sent)
  3    no such service, a socket the tool may not open or a socket directory
       it does not trust, or the transport failed, the service refused the
       connection (the message names its limit), died during a call or gave
       no answer within --timeout
  4    a local file could not be read, no shared memory could be had for a
       push, or the output could not be written
  130  interrupted (Ctrl-C)
)";
}

// Parses one global option at args[i]; advances i past its value.
// @return true when args[i] was a global option
bool parseGlobal(const std::vector<std::string>& args, size_t* i, GlobalOptions* options,
                 std::string* error) {
    const std::string& arg = args[*i];
    if (arg == "--json") {
        options->json = true;
    } else if (arg == "--wait") {
        options->wait = true;
    } else if (arg == "-q" || arg == "--quiet") {
        options->quiet = true;
    } else if (arg == "-v" || arg == "--verbose") {
        options->verbose = true;
    } else if (arg == "-i" || arg == "--instance") {
        if (*i + 1 >= args.size()) {
            *error = arg + " needs an instance name";
        } else {
            options->instance = args[++*i];
        }
    } else if (arg.rfind("--instance=", 0) == 0) {
        options->instance = arg.substr(sizeof("--instance=") - 1);
    } else if (arg == "--timeout" || arg.rfind("--timeout=", 0) == 0) {
        std::string value;
        if (arg != "--timeout") {
            value = arg.substr(sizeof("--timeout=") - 1);
        } else if (*i + 1 < args.size()) {
            value = args[++*i];
        } else {
            *error = "--timeout needs a number of seconds";
            return true;
        }
        if (!parseSeconds(value, &options->timeout)) {
            *error = "--timeout takes seconds from 0 to 86400, e.g. 30 or 0.5, not " + quote(value);
        }
    } else {
        return false;
    }
    return true;
}

bool isHelp(const std::string& arg) {
    return arg == "-h" || arg == "--help";
}

bool isVersion(const std::string& arg) {
    return arg == "--version";
}

// --json counts wherever it stands before "--", also after --version.
bool jsonAsked(const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        if (arg == "--") return false;
        if (arg == "--json") return true;
    }
    return false;
}

// "-" names standard input and "-1" is a number: neither is an option.
bool looksLikeOption(const std::string& arg) {
    // isdigit() is undefined for negative values, which a plain char holding a non-ASCII byte can
    // be; the cast prevents that.
    return arg.size() > 1 && arg[0] == '-' && !std::isdigit(static_cast<unsigned char>(arg[1]));
}

// Wraps each line of text at word boundaries to fit a terminal.
std::string wrap(const std::string& text, size_t width = 78) {
    std::string wrapped;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        while (line.size() > width) {
            // The search may match at index width itself, so a space at index 78 still gives a
            // full line of 78 characters. A word longer than the width has no usable space and is
            // cut hard; a cut at 0 would emit an empty line.
            size_t cut = line.rfind(' ', width);
            if (cut == std::string::npos || cut == 0) cut = width;
            wrapped += line.substr(0, cut) + "\n";
            // The space at the cut is replaced by the line break; after a hard cut the character
            // there belongs to the text and is kept.
            line.erase(0, line[cut] == ' ' ? cut + 1 : cut);
        }
        // Adds a newline even when the text lacks a final one, so the result ends in a line break
        // unless text is empty.
        wrapped += line + "\n";
        start = end + 1;
    }
    return wrapped;
}

}  // namespace

const char* toolVersion() {
    return ZYLVNDHAL_CLI_VERSION;
}

int Cli::printVersion(const std::vector<std::string>& args) {
    // Looks through args instead of the parsed options, since parsing stops at --version and a
    // --json after it has not been seen yet.
    if (jsonAsked(args)) {
        mOut << Json{{"program", kProgramName}, {"version", toolVersion()}}.dump() << "\n";
    } else {
        mOut << kProgramName << " " << toolVersion() << "\n";
    }
    return toInt(ExitStatus::kSuccess);
}

std::string Cli::shortUsage() const {
    std::string names;
    for (const Command& command : mCommands) names += (names.empty() ? "" : ", ") + command.name;
    return wrap(std::string("usage: ") + kProgramName +
                " [GLOBAL OPTIONS] COMMAND [ARG...]\nCommands: " + names + ".\nSee " +
                kProgramName + " --help for what each does, the options and the exit statuses.");
}

Cli::Cli(std::vector<Command> commands, ServiceConnector connect, std::ostream& out,
         std::ostream& err, Terminals terminals)
    : mCommands(std::move(commands)),
      mConnect(std::move(connect)),
      mOut(out),
      mErr(err),
      mTerminals(terminals) {}

const Command* Cli::find(const std::string& word) const {
    for (const Command& command : mCommands) {
        // The first match wins, so if two commands shared a name or alias, the earlier one in the
        // list would answer.
        if (command.answersTo(word)) return &command;
    }
    return nullptr;
}

std::string Cli::overview() const {
    std::string text = std::string("usage: ") + kProgramName +
                       " [GLOBAL OPTIONS] COMMAND [ARG...]\n\n"
                       "Calls the " +
                       IZylvndhal::descriptor + " service.\n\nCommands:\n";
    for (const Command& command : mCommands) {
        std::string names = command.name;
        for (const std::string& alias : command.aliases) names += ", " + alias;
        // Pads the names to a column of 14: "push, p" has 7 characters and gets 7 spaces. Names of
        // 14 or more still get one space, and the test keeps the unsigned subtraction from
        // wrapping.
        text += "  " + names + std::string(names.size() < 14 ? 14 - names.size() : 1, ' ') +
                command.summary + "\n";
    }
    return text + "\n" + globalHelp();
}

std::string Cli::commandHelp(const Command& command) const {
    std::string text = std::string("usage: ") + kProgramName + " [GLOBAL OPTIONS] " + command.name +
                       (command.synopsis.empty() ? "" : " " + command.synopsis) + "\n\n" +
                       command.summary + "\n";
    if (!command.aliases.empty()) {
        text += "Also called:";
        for (const std::string& alias : command.aliases) text += " " + alias;
        text += "\n";
    }
    if (!command.help.empty()) text += "\n" + wrap(command.help);
    return text +
           "\nThe global options (-i NAME, --json, --wait, --timeout S, -q, -v) and the exit\n"
           "statuses: " +
           kProgramName + " --help\n";
}

int Cli::finish(const Outcome& outcome, const GlobalOptions& options, const std::string& command) {
    if (options.json) {
        outcome.printJson(mOut, command);
    } else {
        outcome.printText(mOut, mErr, kProgramName, command);
    }
    // Pushes buffered output out before returning, so a failed write already shows in the state of
    // mOut when the caller gets the status.
    mOut.flush();
    return toInt(outcome.status());
}

CallDeadline::LastWords Cli::lastWords(const Outcome& outcome, const GlobalOptions& options,
                                       const std::string& command) const {
    std::ostringstream out;
    std::ostringstream err;
    if (options.json) {
        outcome.printJson(out, command);
    } else {
        outcome.printText(out, err, kProgramName, command);
    }
    return {out.str(), err.str()};
}

int Cli::usageError(const std::string& message, const GlobalOptions& options,
                    const std::string& command) {
    return finish(Outcome::failure(ExitStatus::kUsage, message), options, command);
}

int Cli::run(const std::vector<std::string>& args) {
    GlobalOptions options;
    std::string error;
    size_t i = 0;
    // Leaves i at the first word that is not a global option; parseGlobal() itself moves i over an
    // option's value.
    for (; i < args.size(); ++i) {
        if (isHelp(args[i])) {
            mOut << overview();
            return toInt(ExitStatus::kSuccess);
        }
        if (isVersion(args[i])) return printVersion(args);
        if (!parseGlobal(args, &i, &options, &error)) break;
        if (!error.empty()) return usageError(error, options, "");
    }
    // "--" also looks like an option and must be let through to the next step. "-" and "-1" do
    // not, so they are taken as command words.
    if (i < args.size() && args[i] != "--" && looksLikeOption(args[i])) {
        return usageError("unknown option " + quote(args[i]) + " (see " +
                                  std::string(kProgramName) + " --help)",
                          options, "");
    }
    if (i < args.size() && args[i] == "--") ++i;
    if (i >= args.size()) {
        // Goes to the error stream with the usage status, so a script that forgot the command does
        // not take the text for a result.
        mErr << shortUsage();
        return toInt(ExitStatus::kUsage);
    }
    const std::string word = args[i++];
    // Handled before find(), so a command or alias named "help" could not be reached.
    if (word == "help") {
        if (i >= args.size()) {
            mOut << overview();
            return toInt(ExitStatus::kSuccess);
        }
        const Command* subject = find(args[i]);
        if (subject == nullptr) {
            return usageError("unknown command " + quote(args[i]) + " (see --help)", options, word);
        }
        mOut << commandHelp(*subject);
        return toInt(ExitStatus::kSuccess);
    }
    const Command* command = find(word);
    if (command == nullptr) {
        return usageError("unknown command " + quote(word) + " (see --help)", options, word);
    }
    return runCommand(*command, args, i, options);
}

int Cli::runCommand(const Command& command, const std::vector<std::string>& args, size_t first,
                    GlobalOptions options) {
    const std::string seeHelp =
            " (see " + std::string(kProgramName) + " " + command.name + " --help)";
    std::string error;
    std::vector<std::string> positional;
    for (size_t i = first; i < args.size(); ++i) {
        if (args[i] == "--") {
            positional.insert(positional.end(), args.begin() + i + 1, args.end());
            break;
        }
        if (isHelp(args[i])) {
            mOut << commandHelp(command);
            return toInt(ExitStatus::kSuccess);
        }
        if (isVersion(args[i])) return printVersion(args);
        if (parseGlobal(args, &i, &options, &error)) {
            if (!error.empty()) return usageError(error, options, command.name);
            continue;
        }
        const std::vector<std::string>& own = command.ownOptions;
        if (std::find(own.begin(), own.end(), args[i]) != own.end()) {
            positional.push_back(args[i]);
            continue;
        }
        if (looksLikeOption(args[i])) {
            return usageError("unknown option " + quote(args[i]) + seeHelp, options, command.name);
        }
        positional.push_back(args[i]);
    }
    if (positional.size() < command.minArgs || positional.size() > command.maxArgs) {
        return usageError("usage: " + command.name + " " + command.synopsis + seeHelp, options,
                          command.name);
    }
    if (command.needsService &&
        transport::socketPath(IZylvndhal::descriptor, options.instance, &error).empty()) {
        return usageError("instance " + quote(options.instance) + ": " + error, options,
                          command.name);
    }

    const Plan plan = command.plan(Request{options, positional, mErr, mTerminals.input});
    if (!plan.accepted()) return finish(plan.refusal(), options, command.name);

    Invocation invocation{options, positional, nullptr, mErr,
                          mTerminals.err && !options.quiet && !options.json};
    invocation.out = &mOut;
    invocation.outIsTerminal = mTerminals.out;
    CallDeadline deadline(options.timeout, [this, &options, &command] {
        return lastWords(Outcome::failure(ExitStatus::kUnavailable, noAnswerIn(options.timeout)),
                         options, command.name);
    });
    invocation.deadline = &deadline;
    if (command.needsService) {
        invocation.service = mConnect(options, &error);
        if (invocation.service == nullptr) {
            return finish(Outcome::failure(ExitStatus::kUnavailable, error), options, command.name);
        }
    }
    return finish(plan.action()(invocation), options, command.name);
}

}  // namespace zylvndhal::cli
