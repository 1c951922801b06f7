// Subcommands of the vendor data methods: the reports of get_vnd_data and
// the network statistics spool and raw commands of set_vnd_data.
#include <hidl/HidlSupport.h>

#include "../Arguments.h"
#include "../CallReport.h"
#include "../LocalInput.h"
#include "../NetStatsRecord.h"
#include "Commands.h"

namespace zylvndhal::cli {
namespace {

using android::hardware::hidl_string;
using android::hardware::Return;

constexpr int32_t kNothingReported = -1;
// What the service answers a status query whose module number it refuses.
constexpr char kInvalidModule[] = "invalid module";
// The first field of a status query; the service only logs it.
constexpr char kStatusQueryWord[] = "status";

struct Report {
    int32_t len = kNothingReported;
    std::string data;
};

// Calls get_vnd_data(cmd); the outcome holds the call with its answer.
bool askVndData(const Invocation& in, const std::string& cmd, Outcome* outcome, CallRecord* call,
                Report* report) {
    *call = CallRecord{"get_vnd_data", {{"cmd", cmd}}, {}};
    Return<void> ret =
            in.service->get_vnd_data(cmd, [report](int32_t len, const hidl_string& data) {
                report->len = len;
                report->data = data;
            });
    if (!wentThrough(outcome, *call, ret)) return false;
    call->answer = {{"len", report->len}, {"data", report->data}};
    return true;
}

Outcome reportVndData(const Invocation& in, const std::string& cmd, const std::string& field,
                      const std::string& whyNothing) {
    Outcome outcome;
    CallRecord call;
    Report answer;
    if (!askVndData(in, cmd, &outcome, &call, &answer)) return outcome;
    report(&outcome, call, answer.len == kNothingReported, whyNothing);
    if (outcome.ok()) outcome.set(field, answer.data);
    return outcome;
}

Outcome buildId(const Invocation& in) {
    return reportVndData(in, "BUILDID", "build_id",
                         "nothing reported: /vendor/firmware_mnt/verinfo/ver_info.txt is missing "
                         "or names neither apps_vendor nor Meta_Build_ID");
}

Outcome version(const Invocation& in) {
    return reportVndData(in, "ZYLTR_VERSION", "version", "the service reported no version text");
}

Outcome rawGet(const Invocation& in) {
    return reportVndData(in, in.args[0], "data", "nothing reported for this command");
}

Outcome campaignStatus(const Invocation& in) {
    const std::string& module = in.args[0];
    if (!isModuleNumber(module)) {
        return Outcome::failure(ExitStatus::kUsage, "MODULE " + module +
                                                            " is not a module number (digits "
                                                            "only, at most 2147483647)");
    }
    Outcome outcome;
    CallRecord call;
    Report answer;
    if (!askVndData(in, std::string(kStatusQueryWord) + ";" + module, &outcome, &call, &answer)) {
        return outcome;
    }
    report(&outcome, call, answer.len == kNothingReported || answer.data == kInvalidModule,
           "the service did not take the module number");
    if (outcome.ok()) outcome.set("status", answer.data);
    return outcome;
}

Outcome setVndData(const Invocation& in, const std::string& cmd, const std::string& param,
                   const Json& shownParam, const std::string& whyFailed) {
    Outcome outcome;
    CallRecord call{"set_vnd_data", {{"cmd", cmd}, {"param", shownParam}}, {}};
    Return<int32_t> ret = in.service->set_vnd_data(cmd, hidl_string(param.data(), param.size()));
    if (!wentThrough(&outcome, call, ret)) return outcome;
    const int32_t result = ret;
    call.answer = result;
    report(&outcome, call, result != 0, whyFailed);
    return outcome;
}

Outcome rawSet(const Invocation& in) {
    const std::string param = in.args.size() > 1 ? in.args[1] : "";
    return setVndData(in, in.args[0], param, param, "");
}

Outcome storeNetStats(const Invocation& in) {
    const std::string source = in.args.empty() ? kStdinName : in.args[0];
    std::vector<uint8_t> payload;
    std::string error;
    bool tooLarge = false;
    if (!readLocalInput(source, kMaxCallBytes - kNetStatsHeaderBytes, &payload, &error,
                        &tooLarge)) {
        return Outcome::failure(tooLarge ? ExitStatus::kUsage : ExitStatus::kLocalError, error);
    }
    if (payload.empty()) {
        return Outcome::failure(ExitStatus::kUsage, sourceName(source) +
                                                            " is empty; a record carries 1 "
                                                            "byte or more");
    }
    const std::string record = makeNetStatsRecord(payload);
    return setVndData(in, "ZYLNETSTATS", record,
                      std::to_string(record.size()) + "-byte record (" +
                              std::to_string(payload.size()) + "-byte payload)",
                      "the spool directory /data/vendor/pomu/shared/1503 must exist");
}

}  // namespace

std::vector<Command> vendorDataCommands() {
    std::vector<Command> commands;
    commands.push_back({"build-id",
                        {},
                        "",
                        "report the device's build identity",
                        "The service reads it from /vendor/firmware_mnt/verinfo/ver_info.txt: "
                        "the apps_vendor and Meta_Build_ID values joined by '|' (each with its "
                        "'|' and ':' doubled, N/A for a missing one).\n"
                        "Calls get_vnd_data(\"BUILDID\").\n",
                        0,
                        0,
                        true,
                        buildId});
    commands.push_back({"version",
                        {},
                        "",
                        "report the version text the service's host set",
                        "Calls get_vnd_data(\"ZYLTR_VERSION\").\n",
                        0,
                        0,
                        true,
                        version});
    commands.push_back({"status",
                        {},
                        "MODULE",
                        "ask the campaign operator about one module",
                        "MODULE is a module number: digits only, at most 2147483647.\n"
                        "Calls get_vnd_data(\"status;MODULE\").\n",
                        1,
                        1,
                        true,
                        campaignStatus});
    commands.push_back({"netstats",
                        {},
                        "[FILE]",
                        "store a network statistics payload in the spool file",
                        "Reads the payload from FILE (standard input when FILE is - or missing), "
                        "1 byte to 64 MiB - 4, puts its length in front (4 bytes, most "
                        "significant first) and sends the record. The service replaces "
                        "/data/vendor/pomu/shared/1503/nwstats.tmp with the payload.\n"
                        "Calls set_vnd_data(\"ZYLNETSTATS\", record).\n",
                        0,
                        1,
                        true,
                        storeNetStats});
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
                        rawGet});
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
                        rawSet});
    return commands;
}

}  // namespace zylvndhal::cli
