// Who made the call that the current thread is serving, as the platform's
// transport reports it.
//
// Thread-safe: each thread has its own state. Outside a call from another
// process (or in a call made in-process) it answers the own process.
#ifndef HWBINDER_IPCTHREADSTATE_H
#define HWBINDER_IPCTHREADSTATE_H

#include <hidl/RequiresCxx17.h>
#include <sys/types.h>

namespace android::hardware {

class IPCThreadState {
  public:
    /** The calling thread's state; never null. */
    static IPCThreadState* self();

    /** The pid of the process whose call this thread serves. */
    pid_t getCallingPid() const;
    /** The uid of the process whose call this thread serves. */
    uid_t getCallingUid() const;

  private:
    friend class CallingIdentityScope;
    bool mInCall = false;
    pid_t mPid = 0;
    uid_t mUid = 0;
};

/**
 * Marks the current thread as serving a call of pid/uid until it goes; the
 * transport makes one around each call it dispatches. Nests.
 */
class CallingIdentityScope {
  public:
    CallingIdentityScope(pid_t pid, uid_t uid);
    ~CallingIdentityScope();
    CallingIdentityScope(const CallingIdentityScope&) = delete;
    CallingIdentityScope& operator=(const CallingIdentityScope&) = delete;

  private:
    IPCThreadState mSaved;
};

}  // namespace android::hardware

#endif  // HWBINDER_IPCTHREADSTATE_H
