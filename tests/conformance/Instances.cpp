#include "Instances.h"

#include <vendor/tevo/hardware/zylvndhal/1.0/IZylvndhal.h>

#include <algorithm>
#include <cctype>

#include "ServiceSockets.h"

namespace zylconformance {

namespace {

using ::vendor::tevo::hardware::zylvndhal::V1_0::IZylvndhal;

// A socket left by a killed service refuses the connection.
bool answers(const std::string& instance) {
    return IZylvndhal::tryGetService(instance) != nullptr;
}

std::string sanitized(const std::string& instance) {
    std::string name = instance;
    std::replace_if(
            name.begin(), name.end(), [](unsigned char c) { return std::isalnum(c) == 0; }, '_');
    return name;
}

}  // namespace

std::vector<std::string>& instances() {
    static std::vector<std::string> list;
    return list;
}

std::vector<std::string>& dropboxInstances() {
    static std::vector<std::string> list;
    return list;
}

std::vector<std::string> answeringInstances(std::vector<std::string>* denials) {
    std::string error;
    std::vector<std::string> found;
    for (const std::string& instance : ::zylvndhal::cli::registeredInstances(&error)) {
        if (auto denial = ::zylvndhal::cli::socketDenial(instance, kProgram)) {
            denials->push_back(*denial);
        } else if (answers(instance)) {
            found.push_back(instance);
        }
    }
    return found;
}

std::string instanceTestName(const ::testing::TestParamInfo<std::string>& info) {
    // By the place in instances(), so that every suite names an instance alike.
    const std::string name = sanitized(info.param);
    const std::vector<std::string>& all = instances();
    const size_t place = std::find(all.begin(), all.end(), info.param) - all.begin();
    for (size_t i = 0; i < place; ++i) {
        if (sanitized(all[i]) == name) return name + "_" + std::to_string(place);
    }
    return name;
}

}  // namespace zylconformance
