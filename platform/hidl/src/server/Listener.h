// One published object: its listening socket, the lock that makes it the
// instance's only server, and the checked directory both live in. The socket
// is the one handed down by the service manager when there is one for its
// path (InheritedSocket.h); otherwise it is made here.
//
// Thread-safe after open(): the serving threads only read it.
#ifndef HIDL_SERVER_LISTENER_H
#define HIDL_SERVER_LISTENER_H

#include <android-base/unique_fd.h>
#include <android/hidl/base/1.0/IBase.h>
#include <hidl/transport/Server.h>
#include <utils/Errors.h>

#include <string>

#include "SocketDirectory.h"
#include "Watched.h"

namespace android::hardware::details {

struct Listener : Watched {
    Listener() : Watched(Kind::kListener) {}
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    /**
     * Takes the instance's lock and puts a listening (non-blocking) socket
     * in place under the socket directory.
     * @return OK; ALREADY_EXISTS when another process serves the instance;
     *         BAD_VALUE for a refused name; PERMISSION_DENIED for a socket
     *         directory that others could change; -errno otherwise. Each
     *         failure is logged.
     */
    status_t open(const sp<::android::hidl::base::V1_0::IBase>& served, const char* fqName,
                  const std::string& instance, Dispatcher dispatch);
    /** The socket's path, for log lines. */
    const std::string& path() const { return mPath; }
    /** Whether the socket was handed down rather than made here. */
    bool inherited() const { return mInherited; }
    /**
     * Stops listening and removes the socket it made; an inherited one stays
     * with its maker, its backlog kept. The lock goes with the object.
     */
    void close();

    sp<::android::hidl::base::V1_0::IBase> object;
    Dispatcher dispatcher = nullptr;
    /** "<fqName>/<instance>", for log lines. */
    std::string name;
    android::base::unique_fd socket;

  private:
    status_t takeLock();
    bool takeInherited();
    status_t putSocketInPlace();

    SocketDirectory mDirectory;
    std::string mSocketName;  // inside the directory
    std::string mPath;
    android::base::unique_fd mLock;
    bool mInherited = false;
};

}  // namespace android::hardware::details

#endif  // HIDL_SERVER_LISTENER_H
