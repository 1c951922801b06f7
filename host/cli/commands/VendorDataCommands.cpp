// Subcommands of the vendor data methods: the reports of get_vnd_data and
// the network statistics spool and raw commands of set_vnd_data.
#include <hidl/HidlSupport.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/VendorDataProtocol.h>

#include <memory>

#include "../Arguments.h"
#include "../CallReport.h"
#include "../LocalInput.h"
#include "../NetStatsRecord.h"
#include "Commands.h"

namespace zylvndhal::cli {
namespace {

using android::hardware::hidl_string;
using android::hardware::Return;
namespace protocol = ::vendor::tevo::hardware::zylvndhal::V1_0::protocol;

constexpr int32_t kNothingReported = protocol::kNothingReported;

// Starts out as "nothing reported", so an answer that was not filled in reads as a failure and not
// as empty data.
struct Report {
    int32_t len = kNothingReported;
    std::string data;
};

// Calls get_vnd_data(cmd); the outcome holds the call with its answer.
bool askVndData(const Invocation& in, const std::string& cmd, Outcome* outcome, CallRecord* call,
                Report* report) {
    *call = CallRecord{"get_vnd_data", {{"cmd", cmd}}, {}};
    // The service's answer comes through the callback, which runs before get_vnd_data returns, so
    // writing through report is valid here. The text is copied because the hidl_string belongs to
    // the call and may not outlive the callback.
    Return<void> ret =
            in.service->get_vnd_data(cmd, [report](int32_t len, const hidl_string& data) {
                report->len = len;
                report->data = data;
            });
    // The answer is added only after the call went through; otherwise call keeps its empty answer
    // and the caller returns outcome as it stands.
    if (!wentThrough(outcome, *call, ret)) return false;
    call->answer = {{"len", report->len}, {"data", report->data}};
    return true;
}

// The common path of build-id, version and get-vnd-data: one call, then either a failure explained
// by whyNothing or the data stored in the outcome under field.
Outcome reportVndData(const Invocation& in, const std::string& cmd, const std::string& field,
                      const std::string& whyNothing) {
    Outcome outcome;
    CallRecord call;
    // A local named report would hide the function report() that is called below.
    Report answer;
    if (!askVndData(in, cmd, &outcome, &call, &answer)) return outcome;
    // The length decides, not the text: empty data with any other len still counts as a report.
    report(&outcome, call, answer.len == kNothingReported, whyNothing);
    if (outcome.ok()) outcome.set(field, answer.data);
    return outcome;
}

Outcome buildId(const Invocation& in) {
    return reportVndData(in, protocol::kBuildIdCommand, "build_id",
                         std::string("nothing reported: ") + protocol::kFirmwareVersionFile +
                                 " is missing or names neither apps_vendor nor Meta_Build_ID");
}

Outcome version(const Invocation& in) {
    return reportVndData(in, protocol::kVersionCommand, "version",
                         "the service reported no version text");
}

// Relies on this command's entry in vendorDataCommands() asking for exactly one argument; args[0]
// is read without a check.
Outcome rawGet(const Invocation& in) {
    return reportVndData(in, in.args[0], "data", "nothing reported for this command");
}

// Sends the query word, the separator and the module as one command text. It does not go through
// reportVndData because an answer with data can be a failure here too.
Outcome campaignStatus(const Invocation& in) {
    const std::string& module = in.args[0];
    Outcome outcome;
    CallRecord call;
    Report answer;
    if (!askVndData(in,
                    std::string(protocol::kStatusQueryWord) + protocol::kFieldSeparator + module,
                    &outcome, &call, &answer)) {
        return outcome;
    }
    // A refused module number may come back as an ordinary text, kInvalidModuleStatus, so looking
    // at len alone would show the refusal as a status.
    report(&outcome, call,
           answer.len == kNothingReported || answer.data == protocol::kInvalidModuleStatus,
           "the service did not take the module number");
    if (outcome.ok()) outcome.set("status", answer.data);
    return outcome;
}

// Checks the number while planning, so a mistyped module ends as a usage error without a call.
// campaignStatus later reads the same argument and relies on this check.
Plan planStatus(const Request& rq) {
    if (!isModuleNumber(rq.args[0])) {
        return Plan::refuse(ExitStatus::kUsage, notAModuleNumber(rq.args[0]));
    }
    return Plan::run(campaignStatus);
}

// The common path of netstats and set-vnd-data. param is what the service receives, shownParam
// what the call record displays; they differ for a binary record that would be unreadable as text.
Outcome setVndData(const Invocation& in, const std::string& cmd, const std::string& param,
                   const Json& shownParam, const std::string& whyFailed) {
    Outcome outcome;
    CallRecord call{"set_vnd_data", {{"cmd", cmd}, {"param", shownParam}}, {}};
    // The size is passed along because param may hold zero bytes: the length in front of a 5-byte
    // payload begins with them, and a string measured up to its first zero byte would arrive
    // empty.
    Return<int32_t> ret = in.service->set_vnd_data(cmd, hidl_string(param.data(), param.size()));
    if (!wentThrough(&outcome, call, ret)) return outcome;
    // Read only once wentThrough has accepted the call, as a Return whose transport failed holds
    // no value to convert.
    const int32_t result = ret;
    call.answer = result;
    report(&outcome, call, result != 0, whyFailed);
    return outcome;
}

Outcome rawSet(const Invocation& in) {
    const std::string param = in.args.size() > 1 ? in.args[1] : "";
    return setVndData(in, in.args[0], param, param, "");
}

// Shows the record by its sizes instead of its bytes. The subtraction is unsigned and would wrap
// for a record shorter than its header; planNetStats passes only records with a header and at
// least one payload byte.
Outcome storeNetStats(const Invocation& in, const std::string& record) {
    return setVndData(in, protocol::kNetStatsCommand, record,
                      std::to_string(record.size()) + "-byte record (" +
                              std::to_string(record.size() - kNetStatsHeaderBytes) +
                              "-byte payload)",
                      std::string("the spool directory ") + protocol::kNetStatsSpoolDirectory +
                              " must exist");
}

// The payload is read whole before the service is reached.
Plan planNetStats(const Request& rq) {
    // A missing FILE becomes the standard input's name here, so the note, the read and the error
    // text below treat both forms alike.
    const std::string source = rq.args.empty() ? kStdinName : rq.args[0];
    // Must come before the read, which waits for the end of the input: a note printed afterwards
    // would be no help to the person typing.
    noteTerminalInput(rq, "netstats", source);
    std::vector<uint8_t> payload;
    std::string error;
    // The limit leaves room for the header, so that header and payload together stay within
    // kMaxCallBytes.
    const InputStatus read =
            readLocalInput(source, kMaxCallBytes - kNetStatsHeaderBytes, &payload, &error);
    if (read != InputStatus::kRead) return Plan::refuse(exitStatusOf(read), error);
    if (payload.empty()) {
        return Plan::refuse(ExitStatus::kUsage,
                            sourceName(source) + " is empty; a record carries 1 byte or more");
    }
    // The plan runs after this function has returned, so the function it holds must own the
    // record. Sharing it means that a copy of that function copies a pointer and not the whole
    // payload.
    auto record = std::make_shared<const std::string>(makeNetStatsRecord(payload));
    return Plan::run([record](const Invocation& in) { return storeNetStats(in, *record); });
}

}  // namespace

// The two numbers in each entry are the fewest and the most arguments; the handlers index args on
// the strength of them. Commands with nothing to check beforehand wrap their handler in always(),
// while status and netstats supply a planner that can refuse.
std::vector<Command> vendorDataCommands() {
    std::vector<Command> commands;
    commands.push_back({"build-id",
                        {},
                        "",
                        "report the device's build identity",
                        std::string("The service reads it from ") + protocol::kFirmwareVersionFile +
                                ": the apps_vendor and Meta_Build_ID values joined by '|' (each "
                                "with its '|' and ':' doubled, N/A for a missing one).\n"
                                "Calls get_vnd_data(\"" +
                                protocol::kBuildIdCommand + "\").\n",
                        0,
                        0,
                        true,
                        always(buildId)});
    commands.push_back({"version",
                        {},
                        "",
                        "report the version text the service's host set",
                        std::string("Calls get_vnd_data(\"") + protocol::kVersionCommand + "\").\n",
                        0,
                        0,
                        true,
                        always(version)});
    commands.push_back({"status",
                        {},
                        "MODULE",
                        "ask the campaign operator about one module",
                        moduleHelp() + "Calls get_vnd_data(\"" + protocol::kStatusQueryWord +
                                protocol::kFieldSeparator + "MODULE\").\n",
                        1,
                        1,
                        true,
                        planStatus});
    // The size limit in this help text is built from the same constants that planNetStats
    // enforces, so the two stay in step.
    commands.push_back(
            {"netstats",
             {},
             "[FILE]",
             "store a network statistics payload in the spool file",
             "Reads the payload from FILE (standard input when FILE is - or "
             "missing), 1 byte to " +
                     inMiB(kMaxCallBytes) + " - " + std::to_string(kNetStatsHeaderBytes) +
                     ", puts its length in front (" + std::to_string(kNetStatsHeaderBytes) +
                     " bytes, most significant first) and sends the record. The "
                     "service replaces " +
                     protocol::kNetStatsSpool + " with the payload.\n" + "Calls set_vnd_data(\"" +
                     protocol::kNetStatsCommand + "\", record).\n",
             0,
             1,
             true,
             planNetStats});
    commands.push_back({"get-vnd-data",
                        {},
                        "CMD",
                        "send a raw get_vnd_data command",
                        "For scripts that speak the commands themselves. Fails when the service "
                        "reports nothing (len -1).\n"
                        "Calls get_vnd_data(CMD).\n",
                        1,
                        1,
                        true,
                        always(rawGet)});
    // The second argument is optional, so rawSet looks at the number of arguments before it reads
    // args[1].
    commands.push_back({"set-vnd-data",
                        {},
                        "CMD [PARAM]",
                        "send a raw set_vnd_data command",
                        "For scripts that speak the commands themselves; PARAM is empty when "
                        "missing. Fails when the service answers anything but 0.\n"
                        "Calls set_vnd_data(CMD, PARAM).\n",
                        1,
                        2,
                        true,
                        always(rawSet)});
    return commands;
}

}  // namespace zylvndhal::cli
