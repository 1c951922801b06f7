// What a method of the service object hands to storage about the call it
// serves: the caller as the transport reports it, the process's one account
// of the dropbox, and the call figures the stored bytes go into. Storage
// reaches for none of these itself.
//
// Thread-safety: each function reads the calling thread's own call; the
// account and the figures are thread-safe.
#ifndef ZYLVNDHAL_SERVICE_CALLCONTEXT_H
#define ZYLVNDHAL_SERVICE_CALLCONTEXT_H

#include <android-base/unique_fd.h>

#include "stats/CallRecord.h"
#include "storage/DropboxUsage.h"
#include "storage/QueueChannel.h"
#include "storage/WriteContext.h"

namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation {

/** The process's one account of the dropbox: every service object and the start-up scan share it.
 */
storage::DropboxUsage& dropboxUsage();

/** The context of the call this thread serves, its refusals noted in record's scope. */
storage::WriteContext callWriteContext(stats::CallRecord& record);

/** The process whose call this thread serves, for as long as this object lives. */
class CallingProcess {
  public:
    CallingProcess();
    CallingProcess(const CallingProcess&) = delete;
    CallingProcess& operator=(const CallingProcess&) = delete;

    /** Its pidfd is the transport's, or this object's own. */
    const storage::CallerProcess& get() const { return mCaller; }

  private:
    android::base::unique_fd mOwnedPidFd;
    storage::CallerProcess mCaller;
};

/**
 * A pidfd of the process whose call this thread serves, of its own: the
 * transport's copied, or (without one, outside a call) one opened for its pid.
 * @return an invalid fd, errno set, when none can be had
 */
android::base::unique_fd holdCallingProcess();

}  // namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation

#endif  // ZYLVNDHAL_SERVICE_CALLCONTEXT_H
