// Subcommands that start and stop campaigns and module campaigns through
// set_vnd_data; the service hands them to its host's campaign operator.
#include <hidl/HidlSupport.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/VendorDataProtocol.h>

#include "../Arguments.h"
#include "../CallReport.h"
#include "../Quote.h"
#include "Commands.h"

namespace zylvndhal::cli {
namespace {

using android::hardware::Return;
namespace protocol = ::vendor::tevo::hardware::zylvndhal::V1_0::protocol;

// Carries out all four commands of this table, which differ only in cmd and in how param was
// built. kCommandDone is the one answer that counts as success; with another number the call is
// reported as failed and the number is kept as its answer.
Outcome sendCampaignCommand(const Invocation& in, const std::string& cmd,
                            const std::string& param) {
    Outcome outcome;
    CallRecord call{"set_vnd_data", {{"cmd", cmd}, {"param", param}}, {}};
    Return<int32_t> ret = in.service->set_vnd_data(cmd, param);
    if (!wentThrough(&outcome, call, ret)) return outcome;
    // The value is taken only after wentThrough has accepted the call, because the Return of a
    // failed call holds no answer.
    const int32_t result = ret;
    call.answer = result;
    report(&outcome, call, result != protocol::kCommandDone);
    return outcome;
}

// SERIAL;COLLECTOR,COLLECTOR...: the service splits at the separators, so
// neither may appear inside a field.
Plan planCampaign(const Request& rq, const std::string& cmd) {
    // Index 0 exists, and at least one COLLECTOR follows it, because campaignCommand asks for two
    // arguments or more.
    const std::string& serial = rq.args[0];
    const std::string field = protocol::kFieldSeparator;
    const std::string collector = protocol::kCollectorSeparator;
    // SERIAL ends at the first field separator, so one inside it would push its tail into the
    // collectors: with ';' as separator, "A;B" would arrive as serial "A" and a first collector
    // beginning with "B".
    if (serial.find(field) != std::string::npos) {
        return Plan::refuse(ExitStatus::kUsage,
                            "SERIAL " + quote(serial) + " may not hold " + quote(field));
    }
    std::string collectors;
    for (size_t i = 1; i < rq.args.size(); ++i) {
        // find_first_of matches any single character of the joined separators, so one search
        // covers both.
        if (rq.args[i].find_first_of(field + collector) != std::string::npos) {
            return Plan::refuse(ExitStatus::kUsage, "COLLECTOR " + quote(rq.args[i]) +
                                                            " may not hold " + quote(field) +
                                                            " or " + quote(collector));
        }
        // The separator goes before each collector except the first, which has index 1. With ';'
        // and ',' the arguments S1, a, b give "a,b" here and "S1;a,b" as param.
        collectors += (i > 1 ? collector : "") + rq.args[i];
    }
    const std::string param = serial + field + collectors;
    // The lambda holds copies, so the plan does not need rq to be alive when it runs.
    return Plan::run(
            [cmd, param](const Invocation& in) { return sendCampaignCommand(in, cmd, param); });
}

// MODULE is checked and sent as text, without conversion, so the service gets the characters just
// as they were typed. A refused number never reaches the service.
Plan planModule(const Request& rq, const std::string& cmd) {
    const std::string& number = rq.args[0];
    if (!isModuleNumber(number)) {
        return Plan::refuse(ExitStatus::kUsage, notAModuleNumber(number));
    }
    return Plan::run(
            [cmd, number](const Invocation& in) { return sendCampaignCommand(in, cmd, number); });
}

// The separators are taken from the constants that planCampaign checks for and joins with, so the
// help stays in step with what is sent.
std::string campaignHelp(const std::string& cmd) {
    return std::string(
                   "SERIAL is the licence serial; each COLLECTOR names a collector (neither "
                   "may hold '") +
           protocol::kFieldSeparator + "', a COLLECTOR no '" + protocol::kCollectorSeparator +
           "').\nThe service hands the command to its host's campaign operator and answers 0 "
           "once the operator returned: the operator's own success is not reported.\n"
           "Calls set_vnd_data(\"" +
           cmd + "\", \"SERIAL" + protocol::kFieldSeparator + "COLLECTOR" +
           protocol::kCollectorSeparator + "...\").\n";
}

std::string moduleCommandHelp(const std::string& cmd) {
    return moduleHelp() +
           "The service hands the command to its host's campaign operator and answers 0 once "
           "the operator returned.\n"
           "Calls set_vnd_data(\"" +
           cmd + "\", MODULE).\n";
}

// The lower limit of two arguments keeps a campaign from being sent without a collector. The
// planner captures cmd by value, since the reference need not outlive this call.
Command campaignCommand(const std::string& name, const std::string& summary,
                        const std::string& cmd) {
    return {name,
            {},
            "SERIAL COLLECTOR...",
            summary,
            campaignHelp(cmd),
            2,
            SIZE_MAX,
            true,
            [cmd](const Request& rq) { return planCampaign(rq, cmd); }};
}

// Exactly one argument is admitted, which is what lets planModule read index 0 without checking
// the count.
Command moduleCommand(const std::string& name, const std::string& summary, const std::string& cmd) {
    return {name,
            {},
            "MODULE",
            summary,
            moduleCommandHelp(cmd),
            1,
            1,
            true,
            [cmd](const Request& rq) { return planModule(rq, cmd); }};
}

}  // namespace

// Start and stop of one kind share their planner and help, so a change to the argument rules
// applies to both.
std::vector<Command> campaignCommands() {
    return {campaignCommand("camp-start", "start a campaign", protocol::kStartCampaignCommand),
            campaignCommand("camp-stop", "stop a campaign", protocol::kStopCampaignCommand),
            moduleCommand("module-start", "start the campaign of one module",
                          protocol::kStartModuleCommand),
            moduleCommand("module-stop", "stop the campaign of one module",
                          protocol::kStopModuleCommand)};
}

}  // namespace zylvndhal::cli
