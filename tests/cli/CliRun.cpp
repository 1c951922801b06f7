/*
 * Builds a Cli over two string streams and a connect callback, runs it once, and returns its
 * status, both outputs and the number of connection attempts.
 */
#include "CliRun.h"

#include <sstream>

#include "Cli.h"
#include "commands/Commands.h"

namespace zyltest {

using ::vendor::tevo::hardware::zylvndhal::V1_0::IZylvndhal;

CliResult runCli(const android::sp<IZylvndhal>& service, const std::vector<std::string>& args,
                 bool terminal, bool inputIsTerminal) {
    CliResult result;
    std::ostringstream out;
    std::ostringstream err;
    // The count goes up before the null check, so a failed attempt counts as well.
    auto connect = [&](const zylvndhal::cli::GlobalOptions&, std::string* whyNot) {
        ++result.connections;
        if (service == nullptr) *whyNot = "no service for the test";
        return service;
    };
    zylvndhal::cli::Cli cli(zylvndhal::cli::serviceCommands(), connect, out, err,
                            zylvndhal::cli::Terminals{terminal, inputIsTerminal});
    result.status = cli.run(args);
    result.out = out.str();
    result.err = err.str();
    return result;
}

}  // namespace zyltest
