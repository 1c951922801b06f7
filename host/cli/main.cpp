// zylvndhal-cli: calls the vendor.tevo.hardware.zylvndhal@1.0::IZylvndhal
// service from the command line.
#include <android/log.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "CallReport.h"
#include "Cli.h"
#include "ServiceAccess.h"
#include "commands/Commands.h"

namespace zylvndhal::cli {
namespace {

// A socket left by a service that died is no registration: each one is
// pinged, and only those that answer are listed.
Outcome listInstances(const Invocation& in) {
    std::string error;
    const std::vector<std::string> found = registeredInstances(&error);
    if (!error.empty()) return Outcome::failure(ExitStatus::kLocalError, error);
    Outcome outcome;
    Json answering = Json::array();
    for (const std::string& instance : found) {
        GlobalOptions options = in.options;
        options.instance = instance;
        options.wait = false;
        std::string whyNot;
        auto service = connectToService(options, &whyNot);
        if (service == nullptr || !service->ping().isOk()) continue;
        outcome.addLine(instance);
        answering.push_back(instance);
    }
    outcome.set("instances", answering);
    return outcome;
}

std::vector<Command> allCommands() {
    std::vector<Command> commands = serviceCommands();
    commands.push_back({"list",
                        {},
                        "",
                        "list the registered instances of the service",
                        "Looks for the services' sockets in $HIDL_SOCKET_DIR (default "
                        "/run/hidl) and lists the instances that answer a ping.\n",
                        0,
                        0,
                        false,
                        listInstances});
    return commands;
}

}  // namespace
}  // namespace zylvndhal::cli

int main(int argc, char** argv) {
    using namespace zylvndhal::cli;
    // The transport's notes would repeat what the outcome says.
    __android_log_set_minimum_priority(ANDROID_LOG_WARN);
    Cli cli(allCommands(), connectToService, std::cout, std::cerr, isatty(STDERR_FILENO) == 1);
    const int status = cli.run(std::vector<std::string>(argv + 1, argv + argc));
    // Output lost to a full disk must not pass for success.
    // The error may have come at an earlier flush, so its errno is gone.
    std::cout.flush();
    if (!std::cout || std::fflush(stdout) != 0) {
        std::cerr << kProgramName << ": cannot write the standard output\n";
        return status != 0 ? status : toInt(ExitStatus::kLocalError);
    }
    return status;
}
