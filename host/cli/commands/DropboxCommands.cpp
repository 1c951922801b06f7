// Subcommands that make, fill and remove entries of the vendor dropbox.
#include <hidl/HidlSupport.h>
#include <hidl/SocketTransport.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/VendorDataProtocol.h>

#include <chrono>
#include <functional>
#include <memory>
#include <new>
#include <optional>

#include "../Arguments.h"
#include "../CallReport.h"
#include "../Cli.h"
#include "../LocalInput.h"
#include "../PathRules.h"
#include "../ProgressBar.h"
#include "../PushInterrupt.h"
#include "../PushTurn.h"
#include "../QueuePush.h"
#include "../Quote.h"
#include "../ServiceDump.h"
#include "Commands.h"

namespace zylvndhal::cli {
namespace {

using android::hardware::hidl_string;
using android::hardware::hidl_vec;
using android::hardware::Return;
namespace protocol = ::vendor::tevo::hardware::zylvndhal::V1_0::protocol;

// Why the service refuses to store a file, as far as the client can know.
const std::string kFileHint =
        "its directory must exist and the path must not name a directory; or the file system "
        "is full";

// request_read answers false for one more reason.
const std::string kQueuedFileHint =
        kFileHint +
        "; or another process's configure replaced the queue before the service read it "
        "(pushes from zylvndhal-cli to one instance take turns, other clients do not wait "
        "for them)";

using Planner = std::function<Plan(const Request&)>;

// After a failure answer the service's own reason, when its figures give one, replaces
// the client's guesses.
void nameRefusal(const Invocation& in, const CallRecord& call,
                 std::chrono::steady_clock::time_point since, Outcome* outcome) {
    if (outcome->status() != ExitStatus::kRefused) return;
    const std::optional<std::string> reason = latestRefusal(in, call.method, since);
    if (!reason) return;
    outcome->fail(ExitStatus::kRefused, call.method + " answered " + call.answerText() + ": " +
                                                *reason + "; " + kProgramName + " stats");
    outcome->set("refusal", *reason);
}

// The service's own rule for PATH, applied before anything is read, made or sent.
Planner checkingPath(Planner plan) {
    // Wraps another planner and runs it only when pathRefusal has no objection, so a bad PATH is
    // reported before a file is opened or a queue made. The wrapped command must take PATH as its
    // first argument and require at least one. The planner is moved into the lambda, which owns it
    // from then on.
    return [plan = std::move(plan)](const Request& rq) {
        const std::optional<std::string> refusal = pathRefusal(rq.args[0]);
        if (refusal) return Plan::refuse(ExitStatus::kUsage, *refusal);
        return plan(rq);
    };
}

// Opens the help of every command in this table, so the rule for PATH is worded in one place.
std::string pathHelp() {
    return std::string("PATH is below ") + protocol::kVendorDataRoot +
           " and starts with '/', e.g. /shared/1503/x.bin.\n";
}

Outcome updateDirectory(const Invocation& in, bool create, const std::string& whyFailed) {
    const std::string& path = in.args[0];
    Outcome outcome;
    CallRecord call{"update_vendor_dropbox", {{"path", path}, {"create", create}}, {}};
    const auto since = std::chrono::steady_clock::now();
    Return<int32_t> ret = in.service->update_vendor_dropbox(path, create);
    if (!wentThrough(&outcome, call, ret)) return outcome;
    const int32_t result = ret;
    call.answer = result;
    report(&outcome, call, result != 0, pathHint(path, whyFailed));
    nameRefusal(in, call, since, &outcome);
    return outcome;
}

// The service does not make missing parents: for /a/b/c, /a/b must be there already. The hint says
// so because a missing parent is a likely cause of failure.
Outcome makeDirectory(const Invocation& in) {
    return updateDirectory(in, true,
                           "the parent directory must exist (only the last name is made)");
}

// A path spelt from the device's root removes nothing and still answers 0.
Outcome removeTree(const Invocation& in) {
    Outcome outcome = updateDirectory(in, false, "");
    // The note is for a person, so it is left out with --json and goes to the progress stream,
    // apart from the command's result. It is needed only after a success, since a failed call
    // already got its hint in updateDirectory.
    if (outcome.ok() && !in.options.json && withoutDropboxRoot(in.args[0])) {
        in.progress << kProgramName << ": rmtree: note: " << pathHint(in.args[0], "") << "\n";
    }
    return outcome;
}

Outcome sendFile(const Invocation& in, const hidl_vec<uint8_t>& bytes) {
    const std::string& path = in.args[0];
    Outcome outcome;
    const auto length = static_cast<uint32_t>(bytes.size());
    CallRecord call{
            "write_data_to_vendor_dropbox",
            {{"path", path}, {"data", std::to_string(length) + " bytes"}, {"length", length}},
            {}};
    const auto since = std::chrono::steady_clock::now();
    Return<bool> ret = in.service->write_data_to_vendor_dropbox(path, bytes, length);
    if (!wentThrough(&outcome, call, ret)) return outcome;
    const bool written = ret;
    call.answer = written;
    report(&outcome, call, !written, pathHint(path, kFileHint));
    nameRefusal(in, call, since, &outcome);
    outcome.set("bytes", length);
    return outcome;
}

// The file is read whole before the service is reached.
Plan planWrite(const Request& rq) {
    const std::string source = rq.args.size() > 1 ? rq.args[1] : kStdinName;
    noteTerminalInput(rq, "write", source);
    auto bytes = std::make_shared<OutgoingBytes>();
    std::string error;
    const InputStatus read = readLocalInputToSend(source, kMaxCallBytes, bytes.get(), &error);
    if (read == InputStatus::kTooLarge) error += "; push carries larger files";
    if (read != InputStatus::kRead) return Plan::refuse(exitStatusOf(read), error);
    if (bytes->empty()) {
        return Plan::refuse(ExitStatus::kUsage,
                            sourceName(source) +
                                    " is empty; the service stores no empty data file "
                                    "(it would remove the file instead)");
    }
    return Plan::run([bytes](const Invocation& in) { return sendFile(in, bytes->vector()); });
}

// Hands the queue to the service; the outcome fails unless it was attached.
bool attachQueue(const Invocation& in, const ByteQueue& queue, uint64_t size, Outcome* outcome) {
    // A false return covers two cases, a call that did not go through and a service that declined
    // the queue; the outcome holds the details of either. The queue must be valid, which planPush
    // has checked, because its descriptor is dereferenced here.
    CallRecord configure{"configure", {{"descriptor", std::to_string(size) + "-byte queue"}}, {}};
    Return<bool> configured = in.service->configure(*queue.getDesc());
    if (!wentThrough(outcome, configure, configured)) return false;
    const bool attached = configured;
    configure.answer = attached;
    report(outcome, configure, !attached);
    return attached;
}

// Asks the service to store the count queued bytes at path.
void storeQueued(const Invocation& in, const ByteQueue* queue, const std::string& path,
                 int32_t count, ProgressBar* bar, PushInterrupt* interrupt, Outcome* outcome) {
    CallRecord request{"request_read", {{"path", path}, {"count", count}}, {}};
    interrupt->say(std::string(kProgramName) + ": push: interrupted while the service stored " +
                   path + "; it may still store the whole file");
    bar->say("push " + path + ": the service is storing the file");
    interrupt->lineOpen(bar->drawn());
    // The service draining the ring is its progress on a long file.
    if (in.deadline != nullptr) in.deadline->watch([queue] { return queue->availableToWrite(); });
    const auto since = std::chrono::steady_clock::now();
    Return<bool> stored = in.service->request_read(path, count);
    if (in.deadline != nullptr) in.deadline->stopWatching();
    bar->finish();
    interrupt->lineOpen(false);
    if (!wentThrough(outcome, request, stored)) return;
    const bool done = stored;
    request.answer = done;
    report(outcome, request, !done, pathHint(path, kQueuedFileHint));
    nameRefusal(in, request, since, outcome);
}

// Waits while another push from this tool to the instance runs.
void takeTurn(const Invocation& in, PushTurn* turn) {
    std::string nameError;
    const std::string socket =
            android::hardware::socketPath(IZylvndhal::descriptor, in.options.instance, &nameError);
    std::string why;
    auto onWait = [&in] {
        in.progress << kProgramName << ": push: waiting for another push to " << in.options.instance
                    << " to finish\n"
                    << std::flush;
    };
    if (turn->take(socket, onWait, &why) == PushTurn::Result::kUnlocked && in.options.verbose) {
        in.progress << kProgramName << ": push: going ahead without taking turns (" << why << ")\n";
    }
}

// Carries the opened source and its queue from planPush to pushFile, so both stay alive between
// planning and running.
struct PushPlan {
    PushSource source;
    std::unique_ptr<ByteQueue> queue;
};

Outcome pushFile(const Invocation& in, PushPlan* plan) {
    const std::string& path = in.args[0];
    const std::string& file = in.args[1];
    const uint64_t size = plan->source.size;
    PushInterrupt interrupt;
    interrupt.say(std::string(kProgramName) + ": push: interrupted; nothing was stored at " + path);
    PushTurn turn;
    if (in.deadline != nullptr) in.deadline->suspend();
    takeTurn(in, &turn);
    if (in.deadline != nullptr) in.deadline->resume();

    Outcome outcome;
    if (!attachQueue(in, *plan->queue, size, &outcome)) return outcome;

    ProgressBar bar(in.progress, "push " + path, size, in.progressIsTerminal);
    const std::string error =
            fillQueue(plan->source, plan->queue.get(), [&in, &bar, &interrupt](uint64_t done) {
                if (in.deadline != nullptr) in.deadline->progressed();
                bar.update(done);
                interrupt.lineOpen(bar.drawn());
            });
    if (!error.empty()) {
        bar.finish();
        interrupt.lineOpen(false);
        outcome.fail(ExitStatus::kLocalError, "filling the queue from " + file + ": " + error);
        return outcome;
    }
    storeQueued(in, plan->queue.get(), path, static_cast<int32_t>(size), &bar, &interrupt,
                &outcome);
    outcome.set("bytes", size);
    return outcome;
}

// The file is opened and its queue made before the service is reached.
Plan planPush(const Request& rq) {
    // The queue is made to the file's size before a byte is read, and standard input does not tell
    // its size in advance.
    if (rq.args[1] == kStdinName) {
        return Plan::refuse(ExitStatus::kUsage,
                            "a push needs a file of known size, not standard input; write reads "
                            "standard input (up to " +
                                    inMiB(kMaxCallBytes) + ")");
    }
    auto plan = std::make_shared<PushPlan>();
    std::string error;
    const SourceStatus opened = openPushSource(rq.args[1], &plan->source, &error);
    // A FILE that cannot be opened is as bad an argument as one no queue carries.
    if (opened != SourceStatus::kOpened) return Plan::refuse(ExitStatus::kUsage, error);
    // Two failures are told apart from a usable queue: new gives null when the object cannot be
    // allocated, and isValid() is false when its shared memory could not be set up. The queue is
    // as large as the file, so the whole content fits.
    plan->queue.reset(new (std::nothrow) ByteQueue(plan->source.size));
    if (plan->queue == nullptr || !plan->queue->isValid()) {
        return Plan::refuse(ExitStatus::kLocalError, "cannot make a shared-memory queue of " +
                                                             std::to_string(plan->source.size) +
                                                             " bytes");
    }
    // The lambda shares ownership of the plan, because a PushPlan holds a unique_ptr and cannot be
    // copied along with the function.
    return Plan::run([plan](const Invocation& in) { return pushFile(in, plan.get()); });
}

Outcome setProperty(const Invocation& in, int32_t prop) {
    const std::string& path = in.args[0];
    Outcome outcome;
    CallRecord call{"update_property", {{"path", path}, {"prop", prop}}, {}};
    const auto since = std::chrono::steady_clock::now();
    Return<int32_t> ret = in.service->update_property(path, prop);
    if (!wentThrough(&outcome, call, ret)) return outcome;
    const int32_t result = ret;
    call.answer = result;
    report(&outcome, call, result != 0, pathHint(path, kFileHint));
    nameRefusal(in, call, since, &outcome);
    return outcome;
}

Plan planSetProperty(const Request& rq) {
    int32_t prop = 0;
    // Both checks are needed: "x" does not parse, while "10" and "-1" parse but would take more
    // than one character in the file.
    if (!parseInt32(rq.args[1], &prop) || prop < 0 || prop > 9) {
        return Plan::refuse(ExitStatus::kUsage,
                            "VALUE " + quote(rq.args[1]) +
                                    " is not a digit 0 to 9 (a property file holds one "
                                    "character)");
    }
    return Plan::run([prop](const Invocation& in) { return setProperty(in, prop); });
}

}  // namespace

std::vector<Command> dropboxCommands() {
    std::vector<Command> commands;
    commands.push_back({"mkdir",
                        {},
                        "PATH",
                        "make one directory in the dropbox",
                        pathHelp() + "Only the last name is made: the parent must exist. An entry "
                                     "that exists already counts as made. The service asks for "
                                     "mode 0770, less its umask: 0750 under the usual 022, "
                                     "0770 under 007.\n"
                                     "Calls update_vendor_dropbox(PATH, true).\n",
                        1,
                        1,
                        true,
                        checkingPath(always(makeDirectory))});
    commands.push_back({"rmtree",
                        {"rm"},
                        "PATH",
                        "remove a directory and everything below it",
                        pathHelp() + "The service answers success also when nothing was there to "
                                     "remove, or when PATH is not a directory (it is then left).\n"
                                     "Calls update_vendor_dropbox(PATH, false).\n",
                        1,
                        1,
                        true,
                        checkingPath(always(removeTree))});
    commands.push_back({"write",
                        {},
                        "PATH [FILE]",
                        "store a file sent as a byte vector (FILE or standard input)",
                        pathHelp() + "Reads FILE (standard input when FILE is - or missing) " +
                                "and sends its bytes in the call, at most " + inMiB(kMaxCallBytes) +
                                "; push carries larger files. The file at PATH is created or "
                                "replaced; its directory must exist.\n"
                                "Calls write_data_to_vendor_dropbox(PATH, bytes, length).\n",
                        1,
                        2,
                        true,
                        checkingPath(planWrite)});
    commands.push_back({"push",
                        {},
                        "PATH FILE",
                        "store a file sent through a shared-memory queue",
                        pathHelp() +
                                "Makes a queue the size of FILE (1 byte to 2 GiB - 1), hands "
                                "it to the service, fills it and asks the service to store its "
                                "bytes at PATH. Pushes from this tool to one instance take "
                                "turns. A progress bar is drawn on a terminal for files of " +
                                inMiB(kProgressThresholdBytes) +
                                " and more (-q turns it off).\n"
                                "Calls configure(queue), then request_read(PATH, size).\n",
                        2,
                        2,
                        true,
                        checkingPath(planPush)});
    commands.push_back({"setprop",
                        {},
                        "PATH VALUE",
                        "write a one-character property file",
                        pathHelp() + "VALUE is a digit 0 to 9; the file holds that one character, "
                                     "with no line end.\n"
                                     "Calls update_property(PATH, VALUE).\n",
                        2,
                        2,
                        true,
                        checkingPath(planSetProperty)});
    return commands;
}

}  // namespace zylvndhal::cli
