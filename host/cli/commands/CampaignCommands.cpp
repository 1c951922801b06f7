// Subcommands that start and stop campaigns and module campaigns through
// set_vnd_data; the service hands them to its host's campaign operator.
#include <hidl/HidlSupport.h>

#include "../Arguments.h"
#include "../CallReport.h"
#include "Commands.h"

namespace zylvndhal::cli {
namespace {

using android::hardware::Return;

Outcome sendCampaignCommand(const Invocation& in, const std::string& cmd,
                            const std::string& param) {
    Outcome outcome;
    CallRecord call{"set_vnd_data", {{"cmd", cmd}, {"param", param}}, {}};
    Return<int32_t> ret = in.service->set_vnd_data(cmd, param);
    if (!wentThrough(&outcome, call, ret)) return outcome;
    const int32_t result = ret;
    call.answer = result;
    report(&outcome, call, result != 0);
    return outcome;
}

// SERIAL;COLLECTOR,COLLECTOR...: the service splits at ';' and ',', so
// neither may appear inside a field.
Outcome campaign(const Invocation& in, const std::string& cmd) {
    const std::string& serial = in.args[0];
    if (serial.find(';') != std::string::npos) {
        return Outcome::failure(ExitStatus::kUsage, "SERIAL may not hold ';'");
    }
    std::string collectors;
    for (size_t i = 1; i < in.args.size(); ++i) {
        if (in.args[i].find_first_of(";,") != std::string::npos) {
            return Outcome::failure(ExitStatus::kUsage,
                                    "COLLECTOR " + in.args[i] + " may not hold ';' or ','");
        }
        collectors += (i > 1 ? "," : "") + in.args[i];
    }
    return sendCampaignCommand(in, cmd, serial + ";" + collectors);
}

Outcome module(const Invocation& in, const std::string& cmd) {
    const std::string& number = in.args[0];
    if (!isModuleNumber(number)) {
        return Outcome::failure(ExitStatus::kUsage, "MODULE " + number +
                                                            " is not a module number (digits "
                                                            "only, at most 2147483647)");
    }
    return sendCampaignCommand(in, cmd, number);
}

constexpr char kCampaignHelp[] =
        "SERIAL is the licence serial; each COLLECTOR names a collector (neither may hold ';', "
        "a COLLECTOR no ',').\n"
        "The service hands the command to its host's campaign operator and answers 0 once "
        "the operator returned: the operator's own success is not reported.\n";

constexpr char kModuleHelp[] =
        "MODULE is a module number: digits only, at most 2147483647.\n"
        "The service hands the command to its host's campaign operator and answers 0 once "
        "the operator returned.\n";

}  // namespace

std::vector<Command> campaignCommands() {
    std::vector<Command> commands;
    commands.push_back({"camp-start",
                        {},
                        "SERIAL COLLECTOR...",
                        "start a campaign",
                        std::string(kCampaignHelp) +
                                "Calls set_vnd_data(\"startCamp\", \"SERIAL;COLLECTOR,...\").\n",
                        2,
                        SIZE_MAX,
                        true,
                        [](const Invocation& in) { return campaign(in, "startCamp"); }});
    commands.push_back({"camp-stop",
                        {},
                        "SERIAL COLLECTOR...",
                        "stop a campaign",
                        std::string(kCampaignHelp) +
                                "Calls set_vnd_data(\"stopCamp\", \"SERIAL;COLLECTOR,...\").\n",
                        2,
                        SIZE_MAX,
                        true,
                        [](const Invocation& in) { return campaign(in, "stopCamp"); }});
    commands.push_back(
            {"module-start",
             {},
             "MODULE",
             "start the campaign of one module",
             std::string(kModuleHelp) + "Calls set_vnd_data(\"startModuleCamp\", MODULE).\n",
             1,
             1,
             true,
             [](const Invocation& in) { return module(in, "startModuleCamp"); }});
    commands.push_back(
            {"module-stop",
             {},
             "MODULE",
             "stop the campaign of one module",
             std::string(kModuleHelp) + "Calls set_vnd_data(\"stopModuleCamp\", MODULE).\n",
             1,
             1,
             true,
             [](const Invocation& in) { return module(in, "stopModuleCamp"); }});
    return commands;
}

}  // namespace zylvndhal::cli
