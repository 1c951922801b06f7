// Who made the call that the current thread is serving, as the platform's
// transport reports it, and, beyond the platform's calls, the process itself
// as the kernel named it when the caller connected: a pidfd and a key that
// no later process with the same pid ever shares.
//
// Thread-safe: each thread has its own state. Outside a call from another
// process (or in a call made in-process) it answers the own process.
#ifndef HWBINDER_IPCTHREADSTATE_H
#define HWBINDER_IPCTHREADSTATE_H

#include <hidl/RequiresCxx17.h>
#include <sys/types.h>

#include <cstdint>

namespace android::hardware {

class IPCThreadState {
  public:
    /** The calling thread's state; never null. */
    static IPCThreadState* self();

    /**
     * The pid of the process whose call this thread serves; 0 for a process
     * in a pid namespace that this one cannot see.
     */
    pid_t getCallingPid() const;
    /** The uid of the process whose call this thread serves. */
    uid_t getCallingUid() const;

#ifndef HIDL_PLATFORM_API_ONLY
// Beyond the platform's calls; code that must build on a device too tests
// this before using them.
#define HWBINDER_CALLING_PROCESS_FD 1
    /**
     * A pidfd of the calling process, borrowed: valid until the call returns,
     * dup it to keep it. Below 0 outside a call, or when the kernel gave none.
     */
    int getCallingPidFd() const;
    /**
     * Tells the calling process from every other (see posix/ProcessFd.h): its
     * pidfs inode where the kernel has one per process, otherwise its pid
     * with the top bit set, which names it only while it lives.
     */
    uint64_t getCallingProcessKey() const;
#endif

  private:
    friend class CallingIdentityScope;
    bool mInCall = false;
    pid_t mPid = 0;
    uid_t mUid = 0;
    int mPidFd = -1;
    uint64_t mProcessKey = 0;
};

/**
 * Marks the current thread as serving a call until it goes; the transport
 * makes one around each call it dispatches. Nests.
 */
class CallingIdentityScope {
  public:
    /**
     * A caller as the transport read it: pidFd is borrowed and must outlive
     * the scope; processKey is the key of its process.
     */
    CallingIdentityScope(pid_t pid, uid_t uid, int pidFd, uint64_t processKey);
    /** A caller known by its pid alone: the scope holds a pidfd of pid while it lasts. */
    CallingIdentityScope(pid_t pid, uid_t uid);
    ~CallingIdentityScope();
    CallingIdentityScope(const CallingIdentityScope&) = delete;
    CallingIdentityScope& operator=(const CallingIdentityScope&) = delete;

  private:
    IPCThreadState mSaved;
    int mOwnedPidFd = -1;
};

}  // namespace android::hardware

#endif  // HWBINDER_IPCTHREADSTATE_H
