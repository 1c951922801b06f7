// Recording stand-ins for the host's three campaign entry points. The entry
// points have no context argument, so what they receive goes into one record
// of the process; a test calls resetCampaignRecord() first.
//
// Thread-safety: the fakes and the accessors may run on any threads at once;
// the operation hook runs outside the record's lock.
#ifndef ZYL_TESTS_FAKECAMPAIGNOPERATOR_H
#define ZYL_TESTS_FAKECAMPAIGNOPERATOR_H

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace zyltest {

struct CampaignCall {
    uint32_t op;
    std::string licenseSN;
    std::vector<std::string> collectors;

    bool operator==(const CampaignCall& other) const {
        return op == other.op && licenseSN == other.licenseSN && collectors == other.collectors;
    }
};

struct ModuleCall {
    uint32_t op;
    uint32_t moduleId;

    bool operator==(const ModuleCall& other) const {
        return op == other.op && moduleId == other.moduleId;
    }
};

struct StatusCall {
    uint32_t moduleId;
    /** The status text was empty when the operator received it. */
    bool resultWasEmpty;

    bool operator==(const StatusCall& other) const {
        return moduleId == other.moduleId && resultWasEmpty == other.resultWasEmpty;
    }
};

std::ostream& operator<<(std::ostream& out, const CampaignCall& call);
std::ostream& operator<<(std::ostream& out, const ModuleCall& call);
std::ostream& operator<<(std::ostream& out, const StatusCall& call);

struct CampaignRecord {
    std::vector<CampaignCall> campaignCalls;
    std::vector<ModuleCall> moduleCalls;
    std::vector<StatusCall> statusCalls;
};

/** Forgets every call, the status answer and the operation hook. */
void resetCampaignRecord();
/** A copy of what the fakes received so far. */
CampaignRecord campaignRecord();
/** The text the status fake leaves in its result. */
void setStatusAnswer(std::string answer);
/** Runs at the start of every campaign and module call, before it is recorded. */
void setOperationHook(std::function<void()> hook);

/** The fakes, in the order init_campaign_operator takes them. */
void fakeCampaignOperation(uint32_t op, std::string licenseSN, std::vector<std::string> collectors);
void fakeModuleOperation(uint32_t op, uint32_t moduleId);
void fakeCampaignStatus(std::string& result, uint32_t moduleId);

}  // namespace zyltest

#endif  // ZYL_TESTS_FAKECAMPAIGNOPERATOR_H
