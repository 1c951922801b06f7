// What the service process sets up for its dropbox before it publishes the
// service object: the limits the storage component keeps (its quota and
// reserve, DropboxUsage.h; the host's settings object is DropboxLimits), and
// a thread of its own that first scans the tree, removing what an earlier run
// left under the service's hidden names and counting what the dropbox holds
// (DropboxScan.h, one info line), then counts again whenever the count is
// found untrustworthy. The service serves while it scans.
//
// Thread-safety: make it on the main thread before the service is
// published, and destroy it there after serving ends. The destructor stops
// the scan at its next entry and joins the thread.
#ifndef ZYLVNDHAL_SERVICE_DROPBOXSTARTUP_H
#define ZYLVNDHAL_SERVICE_DROPBOXSTARTUP_H

#include <time.h>

#include <atomic>
#include <thread>

#include "ZylvndhalImpl.h"
#include "storage/DropboxUsage.h"

namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation {

class ZYLVNDHAL_EXPORT DropboxStartup {
  public:
    /** Sets limits, takes the start time and starts the scan of the vendor data root. */
    explicit DropboxStartup(const storage::DropboxLimits& limits = {});
    ~DropboxStartup();
    DropboxStartup(const DropboxStartup&) = delete;
    DropboxStartup& operator=(const DropboxStartup&) = delete;

  private:
    void keepCount();

    timespec mStartedAt = {};
    std::atomic<bool> mStop{false};
    std::thread mScan;
};

}  // namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation

#endif  // ZYLVNDHAL_SERVICE_DROPBOXSTARTUP_H
