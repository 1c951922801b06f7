#include <hwbinder/IPCThreadState.h>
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

CallingIdentityScope::CallingIdentityScope(pid_t pid, uid_t uid) : mSaved(*IPCThreadState::self()) {
    IPCThreadState* state = IPCThreadState::self();
    state->mInCall = true;
    state->mPid = pid;
    state->mUid = uid;
}

CallingIdentityScope::~CallingIdentityScope() {
    *IPCThreadState::self() = mSaved;
}

}  // namespace android::hardware
