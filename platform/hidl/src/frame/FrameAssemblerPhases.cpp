// The frame assembler's phases: which moves its table allows, and the wait
// for budget, a phase of its own that resumes where the frame stood.
#include <log/log.h>
#include <posix/SteadyClock.h>

#include "FrameAssembler.h"

namespace android::hardware::details {

bool FrameAssembler::allowed(Phase from, Phase to) const {
    switch (from) {
        case Phase::kHeader:
            return to == Phase::kSmallBody || to == Phase::kLargeAdmission;
        case Phase::kSmallBody:
        case Phase::kLargeBody:
            return to == Phase::kReady || to == Phase::kMapping || to == Phase::kAwaitingBudget;
        case Phase::kLargeAdmission:
            return to == Phase::kLargeBody || to == Phase::kAwaitingBudget;
        case Phase::kMapping:
            return to == Phase::kReady || to == Phase::kAwaitingBudget;
        case Phase::kReady:
            return to == Phase::kHeader;
        case Phase::kAwaitingBudget:
            return to == mResumePhase;
    }
    return false;
}

void FrameAssembler::awaitBudget(Awaited what) {
    mAwaited = what;
    if (mPhase == Phase::kAwaitingBudget) return;
    mResumePhase = mPhase;
    moveTo(Phase::kAwaitingBudget);
    mWaitStartNs = zylvndhal::posix::steadyNowNs();
}

void FrameAssembler::endBudgetWait() {
    if (mPhase == Phase::kAwaitingBudget) moveTo(mResumePhase);
}

void FrameAssembler::moveTo(Phase next) {
    // A move the table does not know would mix two frames' bytes: stop here.
    LOG_ALWAYS_FATAL_IF(!allowed(mPhase, next), "frame assembler moved from phase %d to %d",
                        static_cast<int>(mPhase), static_cast<int>(next));
    mPhase = next;
}

}  // namespace android::hardware::details
