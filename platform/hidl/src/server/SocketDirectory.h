// The directory that holds a service's socket and lock file, opened once and
// checked through the descriptor: no other uid may own it or write to it, so
// no one else can move the socket away and stand in for the service.
//
// Thread-compatible: an instance belongs to one listener.
#ifndef HIDL_SERVER_SOCKETDIRECTORY_H
#define HIDL_SERVER_SOCKETDIRECTORY_H

#include <android-base/unique_fd.h>

#include <string>

namespace android::hardware::details {

class SocketDirectory {
  public:
    /**
     * Opens path (making it, mode 0755, when missing) and checks its owner
     * (this process's effective uid, or root) and its mode (no write for
     * group or others).
     * @param error why it is refused, ready for a log line
     * @return 0 when the directory may hold a service's socket; EPERM when
     *         others could change it; the errno of a failed call
     */
    int open(const std::string& path, std::string* error);

    int fd() const { return mFd.get(); }
    const std::string& path() const { return mPath; }

    /** Whether path still names the directory that was checked. */
    bool pathStillNamesIt() const;

  private:
    android::base::unique_fd mFd;
    std::string mPath;
};

}  // namespace android::hardware::details

#endif  // HIDL_SERVER_SOCKETDIRECTORY_H
