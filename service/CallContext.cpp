#include "CallContext.h"

#include <fcntl.h>
#include <hwbinder/IPCThreadState.h>
#include <posix/NoDestructor.h>
#include <posix/ProcessFd.h>

#include "stats/CallStats.h"
#include "storage/DeferredClose.h"

namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation {

using ::android::hardware::IPCThreadState;

storage::DropboxUsage& dropboxUsage() {
    // Calls may still run at exit.
    static ::zylvndhal::posix::NoDestructor<storage::DropboxUsage> usage;
    return *usage;
}

// Replaced files are closed on a thread of its own; calls may still run at exit.
storage::DeferredClose& replacedFiles() {
    static ::zylvndhal::posix::NoDestructor<storage::DeferredClose> closer;
    return *closer;
}

storage::WriteContext callWriteContext(stats::CallRecord& record) {
    const IPCThreadState* caller = IPCThreadState::self();
    return {{caller->getCallingPid(), caller->getCallingUid()},
            dropboxUsage(),
            stats::CallStats::get(),
            &replacedFiles(),
            &record.refusals()};
}

CallingProcess::CallingProcess() {
    const IPCThreadState* state = IPCThreadState::self();
    mCaller.pid = state->getCallingPid();
#ifdef HWBINDER_CALLING_PROCESS_FD
    // The socket transport's own, read from the kernel at connect: a pid
    // handed out again since then is never taken for the caller.
    mCaller.pidFd = state->getCallingPidFd();
    mCaller.key = state->getCallingProcessKey();
#else
    // A binder caller waits in its call, so its pid names it while the call lasts.
    mOwnedPidFd = ::zylvndhal::posix::openProcessFd(mCaller.pid);
    mCaller.pidFd = mOwnedPidFd.get();
    mCaller.key = ::zylvndhal::posix::processKey(mCaller.pidFd, mCaller.pid);
#endif
}

android::base::unique_fd holdCallingProcess() {
    const CallingProcess calling;
    const storage::CallerProcess& caller = calling.get();
    android::base::unique_fd held;
    if (caller.pidFd >= 0) held.reset(fcntl(caller.pidFd, F_DUPFD_CLOEXEC, 0));
    // Outside a call from another process: this process itself.
    if (!held.ok()) held = ::zylvndhal::posix::openProcessFd(caller.pid);
    return held;
}

}  // namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation
