#include "FakeCampaignOperator.h"

#include <mutex>
#include <utility>

namespace zyltest {

namespace {

std::mutex gMutex;
CampaignRecord gRecord;
std::string gStatusAnswer;
std::function<void()> gOperationHook;

void runOperationHook() {
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        hook = gOperationHook;
    }
    if (hook) hook();
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const CampaignCall& call) {
    out << "{op=" << call.op << ", licenseSN=\"" << call.licenseSN << "\", collectors=[";
    for (size_t i = 0; i < call.collectors.size(); ++i) {
        out << (i == 0 ? "" : ", ") << '"' << call.collectors[i] << '"';
    }
    return out << "]}";
}

std::ostream& operator<<(std::ostream& out, const ModuleCall& call) {
    return out << "{op=" << call.op << ", moduleId=" << call.moduleId << "}";
}

std::ostream& operator<<(std::ostream& out, const StatusCall& call) {
    return out << "{moduleId=" << call.moduleId << ", resultWasEmpty=" << call.resultWasEmpty
               << "}";
}

void resetCampaignRecord() {
    std::lock_guard<std::mutex> lock(gMutex);
    gRecord = {};
    gStatusAnswer.clear();
    gOperationHook = nullptr;
}

CampaignRecord campaignRecord() {
    std::lock_guard<std::mutex> lock(gMutex);
    return gRecord;
}

void setStatusAnswer(std::string answer) {
    std::lock_guard<std::mutex> lock(gMutex);
    gStatusAnswer = std::move(answer);
}

void setOperationHook(std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(gMutex);
    gOperationHook = std::move(hook);
}

void fakeCampaignOperation(uint32_t op, std::string licenseSN,
                           std::vector<std::string> collectors) {
    runOperationHook();
    std::lock_guard<std::mutex> lock(gMutex);
    gRecord.campaignCalls.push_back({op, std::move(licenseSN), std::move(collectors)});
}

void fakeModuleOperation(uint32_t op, uint32_t moduleId) {
    runOperationHook();
    std::lock_guard<std::mutex> lock(gMutex);
    gRecord.moduleCalls.push_back({op, moduleId});
}

void fakeCampaignStatus(std::string& result, uint32_t moduleId) {
    std::lock_guard<std::mutex> lock(gMutex);
    gRecord.statusCalls.push_back({moduleId, result.empty()});
    result = gStatusAnswer;
}

}  // namespace zyltest
