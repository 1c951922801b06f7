#include "InstanceCommands.h"

#include <hidl/CallFailure.h>
#include <hidl/SocketTransport.h>

#include <chrono>
#include <optional>
#include <thread>

#include "Cli.h"
#include "ServiceAccess.h"
#include "ServiceSockets.h"
#include "commands/Commands.h"

namespace zylvndhal::cli {
namespace {

namespace transport = android::hardware;

// How often wait looks again; the first look is at once.
constexpr std::chrono::milliseconds kWaitPoll{50};

// What one instance's socket said to a ping.
struct Answer {
    enum class Kind { kAnswers, kRefuses, kSilent } kind = Kind::kSilent;
    transport::PeerCredentials peer;
    /** For kRefuses, the service's refusal, naming its limit. */
    std::string refusal;
};

Answer askInstance(const GlobalOptions& global, const std::string& instance) {
    GlobalOptions options = global;
    options.instance = instance;
    options.wait = false;
    Answer answer;
    std::string whyNot;
    if (!transport::servicePeerCredentials(IZylvndhal::descriptor, instance, &answer.peer,
                                           &whyNot)) {
        return answer;
    }
    auto service = connectToService(options, &whyNot);
    if (service == nullptr) return answer;
    auto ret = service->ping();
    if (ret.isOk()) {
        answer.kind = Answer::Kind::kAnswers;
    } else if (transport::callFailureOf(ret.status()) == transport::CallFailure::kRefused) {
        answer.kind = Answer::Kind::kRefuses;
        answer.refusal = ret.status().exceptionMessage();
    }
    return answer;
}

// Why list found no instance: the sockets it may not open come first, as they may well serve.
std::string noneAnswers(const std::vector<std::string>& found,
                        const std::vector<std::string>& problems) {
    if (!problems.empty()) {
        if (problems.size() == 1) return problems.front();
        return problems.front() + " (and " + std::to_string(problems.size() - 1) +
               " more instances that do not serve this user; --json lists them)";
    }
    return std::string("no instance of ") + IZylvndhal::descriptor + " answers in " +
           transport::socketDirectory() +
           (found.empty() ? "" : " (its sockets are left by services that ended)");
}

std::string socketOf(const std::string& instance) {
    std::string nameError;
    return transport::socketPath(IZylvndhal::descriptor, instance, &nameError);
}

// A socket left by a service that died is no registration: only the
// instances whose process answers, and answers a ping, are listed. A socket
// this user may not open is named with whom it lets in, and an instance that
// refuses the connection with the limit it met.
Outcome listInstances(const Invocation& in) {
    std::string error;
    const std::vector<std::string> found = registeredInstances(&error);
    if (!error.empty()) return Outcome::failure(ExitStatus::kLocalError, error);
    Outcome outcome;
    Json answering = Json::array();
    Json denied = Json::array();
    Json refused = Json::array();
    std::vector<std::string> problems;
    for (const std::string& instance : found) {
        if (auto denial = socketDenial(instance, kProgramName)) {
            denied.push_back({{"instance", instance}, {"error", *denial}});
            problems.push_back(*denial);
            continue;
        }
        const Answer answer = askInstance(in.options, instance);
        if (answer.kind == Answer::Kind::kAnswers) {
            outcome.addLine(instance + " pid=" + std::to_string(answer.peer.pid) + " uid=" +
                            std::to_string(answer.peer.uid) + " socket=" + socketOf(instance));
            answering.push_back({{"instance", instance},
                                 {"pid", answer.peer.pid},
                                 {"uid", answer.peer.uid},
                                 {"socket", socketOf(instance)}});
        } else if (answer.kind == Answer::Kind::kRefuses) {
            const std::string text = instance + " pid=" + std::to_string(answer.peer.pid) +
                                     " refuses this connection: " + answer.refusal;
            refused.push_back({{"instance", instance},
                               {"pid", answer.peer.pid},
                               {"uid", answer.peer.uid},
                               {"socket", socketOf(instance)},
                               {"error", answer.refusal}});
            problems.push_back(text);
        }
    }
    outcome.set("instances", answering);
    outcome.set("denied", denied);
    outcome.set("refused", refused);
    if (answering.empty()) {
        outcome.fail(ExitStatus::kUnavailable, noneAnswers(found, problems));
    } else if (!in.options.json) {
        for (const std::string& problem : problems) {
            in.progress << kProgramName << ": list: " << problem << "\n";
        }
    }
    return outcome;
}

// As lshal's wait: polls until the instance answers a ping, within --timeout.
Outcome waitForInstance(const Invocation& in) {
    const std::string instance = in.args.empty() ? in.options.instance : in.args[0];
    std::string nameError;
    if (transport::socketPath(IZylvndhal::descriptor, instance, &nameError).empty()) {
        return Outcome::failure(ExitStatus::kUsage, "instance " + instance + ": " + nameError);
    }
    const auto start = std::chrono::steady_clock::now();
    const auto limit = in.options.timeout;
    for (;;) {
        if (auto denial = socketDenial(instance, kProgramName)) {
            return Outcome::failure(ExitStatus::kUnavailable, *denial);
        }
        const Answer answer = askInstance(in.options, instance);
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - start);
        if (answer.kind == Answer::Kind::kAnswers) {
            Outcome outcome;
            outcome.addLine(instance + " answers (pid " + std::to_string(answer.peer.pid) +
                            ", waited " + std::to_string(waited.count()) + " ms)");
            outcome.set("instance", instance);
            outcome.set("pid", answer.peer.pid);
            outcome.set("waited_ms", waited.count());
            return outcome;
        }
        // Ends before the tool's own deadline would, with the instance's reason.
        if (limit.count() > 0 && waited + kWaitPoll >= limit) {
            const std::string why = answer.kind == Answer::Kind::kRefuses
                                            ? " (it refuses the connection: " + answer.refusal + ")"
                                            : "";
            return Outcome::failure(ExitStatus::kUnavailable,
                                    "no instance " + instance + " of " + IZylvndhal::descriptor +
                                            " answered in " + noAnswerSeconds(limit) + " s" + why);
        }
        std::this_thread::sleep_for(kWaitPoll);
    }
}

}  // namespace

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
                                "and uid of its process and its socket; names each socket "
                                "this user may not open with whom it lets in, and each "
                                "instance that refuses the connection with the limit it met "
                                "(--json: the \"denied\" and \"refused\" arrays). Fails "
                                "when none answers.\n",
                        0,
                        0,
                        false,
                        always(listInstances)});
    commands.push_back({"wait",
                        {},
                        "[INSTANCE]",
                        "wait until an instance answers",
                        "Waits until INSTANCE (default: the one -i names) answers a ping, "
                        "looking every " +
                                std::to_string(kWaitPoll.count()) +
                                " ms, for at most --timeout seconds (default " +
                                std::to_string(GlobalOptions::kDefaultTimeout.count() / 1000) +
                                "). Exits 0 once it answers, 3 when the time is up or the "
                                "socket refuses this user.\nCalls ping().\n",
                        0,
                        1,
                        false,
                        always(waitForInstance)});
    return commands;
}

}  // namespace zylvndhal::cli
