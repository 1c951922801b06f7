// What the service process does for its dropbox when it starts: the limits
// it keeps (set before the service is published) and one scan of the tree on
// a thread of its own (DropboxScan.h), which removes what an earlier run
// left under its hidden names and logs one info line with the count. The
// service serves while the scan runs.
//
// Thread-safety: make and destroy it on one thread. The destructor stops the
// scan at its next entry and joins its thread.
#ifndef ZYLVNDHAL_STORAGE_DROPBOXSTARTUP_H
#define ZYLVNDHAL_STORAGE_DROPBOXSTARTUP_H

#include <atomic>
#include <thread>

#include "ZylvndhalImpl.h"

namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation {

class ZYLVNDHAL_EXPORT DropboxStartup {
  public:
    /** Takes the start time and starts the scan of the vendor data root. */
    DropboxStartup();
    ~DropboxStartup();
    DropboxStartup(const DropboxStartup&) = delete;
    DropboxStartup& operator=(const DropboxStartup&) = delete;

  private:
    std::atomic<bool> mStop{false};
    std::thread mScan;
};

}  // namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation

#endif  // ZYLVNDHAL_STORAGE_DROPBOXSTARTUP_H
