// zylvndhal-cli: calls the vendor.tevo.hardware.zylvndhal@1.0::IZylvndhal
// service from the command line.
#include <android/log.h>
#include <unistd.h>

#include <cstring>
#include <iostream>

#include "Cli.h"
#include "FdOutput.h"
#include "InstanceCommands.h"
#include "ServiceAccess.h"

int main(int argc, char** argv) {
    using namespace zylvndhal::cli;
    // The transport's notes would repeat what the outcome says; -v shows them.
    __android_log_set_minimum_priority(ANDROID_LOG_WARN);
    FdOutput output(STDOUT_FILENO);
    std::ostream out(&output);
    const Terminals terminals{isatty(STDERR_FILENO) == 1, isatty(STDIN_FILENO) == 1,
                              isatty(STDOUT_FILENO) == 1};
    Cli cli(allCommands(), connectToService, out, std::cerr, terminals);
    const int status = cli.run(std::vector<std::string>(argv + 1, argv + argc));
    // Output lost to a full disk must not pass for success.
    out.flush();
    if (output.error() != 0) {
        std::cerr << kProgramName
                  << ": cannot write the standard output: " << std::strerror(output.error())
                  << "\n";
        return status != 0 ? status : toInt(ExitStatus::kLocalError);
    }
    return status;
}
