// Records one call of an interface method into CallStats: made when the
// method starts, given the method's answer when it ends. The answer is
// passed through, so a method ends in "return record.answer(...)".
//
// Thread-safety: one call owns one object.
#ifndef ZYLVNDHAL_STATS_CALLRECORD_H
#define ZYLVNDHAL_STATS_CALLRECORD_H

#include <hwbinder/IPCThreadState.h>
#include <posix/SteadyClock.h>

#include <cstdint>

#include "CallStats.h"
#include "Method.h"
#include "RefusalCounts.h"

namespace vendor::tevo::hardware::zylvndhal::stats {

class CallRecord {
  public:
    CallRecord(Method method, uint64_t bytesIn)
        : mMethod(method),
          mBytesIn(bytesIn),
          mStartNs(::zylvndhal::posix::steadyNowNs()),
          mRefusal(method) {}
    CallRecord(const CallRecord&) = delete;
    CallRecord& operator=(const CallRecord&) = delete;

    /** A boolean answer: false is the failure answer. */
    bool answer(bool stored) {
        finish(!stored);
        return stored;
    }
    /** A status answer: a negative one (-1) is the failure answer. */
    int32_t answer(int32_t status) {
        finish(status < 0);
        return status;
    }
    /** Where the storage this call uses notes a refusal of it. */
    RefusalScope& refusals() { return mRefusal; }

    /** An answer given otherwise (through a callback). */
    void finish(bool failed) {
        const int64_t elapsed = ::zylvndhal::posix::steadyNowNs() - mStartNs;
        const uid_t uid = ::android::hardware::IPCThreadState::self()->getCallingUid();
        CallStats::get().recordCall(mMethod, mBytesIn, failed,
                                    elapsed > 0 ? static_cast<uint64_t>(elapsed) : 0, uid);
        mRefusal.report(uid);
    }

  private:
    const Method mMethod;
    const uint64_t mBytesIn;
    const int64_t mStartNs;
    RefusalScope mRefusal;
};

}  // namespace vendor::tevo::hardware::zylvndhal::stats

#endif  // ZYLVNDHAL_STATS_CALLRECORD_H
