/*
 * Keeps for each thread the identity of the caller it is serving. A CallingIdentityScope saves the
 * thread's state, puts the caller's in its place and restores the saved one when it ends, so
 * scopes may nest but must end in reverse order on their own thread. Outside a call the getters
 * answer for this process, with -1 as the pid fd.
 */
#include <hwbinder/IPCThreadState.h>
#include <posix/ProcessFd.h>
#include <unistd.h>

namespace android::hardware {

IPCThreadState* IPCThreadState::self() {
    thread_local IPCThreadState state;
    return &state;
}

pid_t IPCThreadState::getCallingPid() const {
    return mInCall ? mPid : getpid();
}

uid_t IPCThreadState::getCallingUid() const {
    return mInCall ? mUid : getuid();
}

int IPCThreadState::getCallingPidFd() const {
    return mInCall ? mPidFd : -1;
}

uint64_t IPCThreadState::getCallingProcessKey() const {
    if (mInCall) return mProcessKey;
    // Not kept: a forked child is another process.
    const android::base::unique_fd own = zylvndhal::posix::openProcessFd(getpid());
    return zylvndhal::posix::processKey(own.get(), getpid());
}

CallingIdentityScope::CallingIdentityScope(pid_t pid, uid_t uid, int pidFd, uint64_t processKey)
    : mSaved(*IPCThreadState::self()) {
    IPCThreadState* state = IPCThreadState::self();
    state->mInCall = true;
    state->mPid = pid;
    state->mUid = uid;
    state->mPidFd = pidFd;
    state->mProcessKey = processKey;
}

// The constructor delegated to has already saved the former state; the fd opened here belongs to
// this scope, unlike one passed in.
CallingIdentityScope::CallingIdentityScope(pid_t pid, uid_t uid)
    : CallingIdentityScope(pid, uid, -1, 0) {
    mOwnedPidFd = zylvndhal::posix::openProcessFd(pid).release();
    IPCThreadState* state = IPCThreadState::self();
    state->mPidFd = mOwnedPidFd;
    state->mProcessKey = zylvndhal::posix::processKey(mOwnedPidFd, pid);
}

CallingIdentityScope::~CallingIdentityScope() {
    *IPCThreadState::self() = mSaved;
    // Closed after the state is restored, so that the thread's state does not name a closed fd.
    if (mOwnedPidFd >= 0) close(mOwnedPidFd);
}

}  // namespace android::hardware
