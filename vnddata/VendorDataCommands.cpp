// Keyword routing of get_vnd_data and set_vnd_data.
#include <vendor/tevo/hardware/zylvndhal/1.0/VendorDataProtocol.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "VendorData.h"

namespace vendor::tevo::hardware::zylvndhal::vnddata {

namespace {

namespace protocol = V1_0::protocol;

// The command begins with the keyword: a shorter command never matches.
template <size_t N>
bool beginsWith(const char* command, const char (&keyword)[N]) {
    return std::strncmp(command, keyword, N - 1) == 0;
}

}  // namespace

Query queryOf(const std::string& command) {
    if (beginsWith(command.c_str(), protocol::kBuildIdCommand)) return Query::kBuildId;
    if (beginsWith(command.c_str(), protocol::kVersionCommand)) return Query::kVersion;
    // A command of zero bytes is still a command: only one of none is empty.
    return command.empty() ? Query::kNothing : Query::kCampaignStatus;
}

Command commandOf(const std::string& command) {
    if (beginsWith(command.c_str(), protocol::kNetStatsCommand)) return Command::kNetworkStats;
    if (command == protocol::kStartCampaignCommand || command == protocol::kStopCampaignCommand) {
        return Command::kCampaign;
    }
    if (command == protocol::kStartModuleCommand || command == protocol::kStopModuleCommand) {
        return Command::kModule;
    }
    return Command::kOther;
}

void Report::put(const std::string& from) {
    const size_t size = std::min(from.size(), protocol::kMaxReportLength);
    std::memcpy(text, from.c_str(), size);
    text[size] = '\0';
    length = static_cast<int32_t>(size);
}

}  // namespace vendor::tevo::hardware::zylvndhal::vnddata
