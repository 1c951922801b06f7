// zylvndhal-cli: calls the vendor.tevo.hardware.zylvndhal@1.0::IZylvndhal
// service from the command line.
#include <android/log.h>
#include <hidl/SocketTransport.h>
#include <unistd.h>

#include <cstring>
#include <iostream>
#include <optional>

#include "CallReport.h"
#include "Cli.h"
#include "FdOutput.h"
#include "ServiceAccess.h"
#include "ServiceSockets.h"
#include "commands/Commands.h"

namespace zylvndhal::cli {
namespace {

namespace transport = android::hardware::details;

// The process that answers at an instance's socket, when it answers a ping.
std::optional<transport::PeerCredentials> answeringPeer(const Invocation& in,
                                                        const std::string& instance) {
    GlobalOptions options = in.options;
    options.instance = instance;
    options.wait = false;
    transport::PeerCredentials peer;
    std::string whyNot;
    if (!transport::servicePeerCredentials(IZylvndhal::descriptor, instance, &peer, &whyNot)) {
        return std::nullopt;
    }
    auto service = connectToService(options, &whyNot);
    if (service == nullptr || !service->ping().isOk()) return std::nullopt;
    return peer;
}

// Why list found no instance: the sockets it may not open come first, as they may well serve.
std::string noneAnswers(const std::vector<std::string>& found,
                        const std::vector<std::string>& denials) {
    if (!denials.empty()) {
        if (denials.size() == 1) return denials.front();
        return denials.front() + " (and " + std::to_string(denials.size() - 1) +
               " more sockets it may not open; --json lists them)";
    }
    return std::string("no instance of ") + IZylvndhal::descriptor + " answers in " +
           transport::socketDirectory() +
           (found.empty() ? "" : " (its sockets are left by services that ended)");
}

// A socket left by a service that died is no registration: only the
// instances whose process answers, and answers a ping, are listed. A socket
// this user may not open is named with whom it lets in.
Outcome listInstances(const Invocation& in) {
    std::string error;
    const std::vector<std::string> found = registeredInstances(&error);
    if (!error.empty()) return Outcome::failure(ExitStatus::kLocalError, error);
    Outcome outcome;
    Json answering = Json::array();
    Json denied = Json::array();
    std::vector<std::string> denials;
    for (const std::string& instance : found) {
        if (auto denial = socketDenial(instance, kProgramName)) {
            denied.push_back({{"instance", instance}, {"error", *denial}});
            denials.push_back(*denial);
        } else if (auto peer = answeringPeer(in, instance)) {
            std::string nameError;
            const std::string socket =
                    transport::socketPath(IZylvndhal::descriptor, instance, &nameError);
            outcome.addLine(instance + " pid=" + std::to_string(peer->pid) +
                            " uid=" + std::to_string(peer->uid) + " socket=" + socket);
            answering.push_back({{"instance", instance},
                                 {"pid", peer->pid},
                                 {"uid", peer->uid},
                                 {"socket", socket}});
        }
    }
    outcome.set("instances", answering);
    outcome.set("denied", denied);
    if (answering.empty()) {
        outcome.fail(ExitStatus::kUnavailable, noneAnswers(found, denials));
    } else if (!in.options.json) {
        for (const std::string& denial : denials) {
            in.progress << kProgramName << ": list: " << denial << "\n";
        }
    }
    return outcome;
}

std::vector<Command> allCommands() {
    std::vector<Command> commands = serviceCommands();
    commands.push_back({"list",
                        {},
                        "",
                        "list the instances of the service that answer",
                        std::string("Looks for the services' sockets in $HIDL_SOCKET_DIR "
                                    "(default ") +
                                transport::kDefaultSocketDir +
                                ") and lists each instance that answers a ping, with the pid "
                                "and uid of its process and its socket, and names each socket "
                                "this user may not open with the uid and gid it lets in. Fails "
                                "when none answers.\n",
                        0,
                        0,
                        false,
                        always(listInstances)});
    return commands;
}

}  // namespace
}  // namespace zylvndhal::cli

int main(int argc, char** argv) {
    using namespace zylvndhal::cli;
    // The transport's notes would repeat what the outcome says; -v shows them.
    __android_log_set_minimum_priority(ANDROID_LOG_WARN);
    FdOutput output(STDOUT_FILENO);
    std::ostream out(&output);
    const Terminals terminals{isatty(STDERR_FILENO) == 1, isatty(STDIN_FILENO) == 1};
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
