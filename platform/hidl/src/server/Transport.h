// The process's serving transport: its listeners, the pool of serving
// threads and the accepting thread, and the rooms of server/ wired together
// (Server.cpp).
//
// Thread-safe; one per process (get()).
#ifndef HIDL_SERVER_TRANSPORT_H
#define HIDL_SERVER_TRANSPORT_H

#include <android-base/unique_fd.h>
#include <hidl/transport/Server.h>
#include <posix/NoDestructor.h>
#include <posix/ThreadAnnotations.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../frame/FrameBudget.h"
#include "AcceptPacing.h"
#include "ConnectionAdmission.h"
#include "ConnectionLoop.h"
#include "ConnectionSet.h"
#include "EpollSet.h"
#include "IdleExit.h"
#include "Listener.h"
#include "StopEvent.h"
#include "Sweep.h"
#include "Watched.h"

namespace android::hardware::details {

class Transport {
  public:
    /** How often late frames are looked for, and paused listeners resumed. */
    static constexpr int64_t kSweepIntervalMs = 250;

    static Transport& get() {
        // Never destroyed: serving threads may outlive main().
        static zylvndhal::posix::NoDestructor<Transport> instance;
        return *instance;
    }

    void configure(size_t threads);
    status_t publish(const sp<::android::hidl::base::V1_0::IBase>& object, const char* fqName,
                     const std::string& instance, Dispatcher dispatcher);
    void join();
    void shutdown();
    void setExitWhenIdle(int64_t idleMs) { mIdleExit.setAfterMs(idleMs); }

  private:
    friend class zylvndhal::posix::NoDestructor<Transport>;
    Transport();

    bool startLocked() REQUIRES(mLock);
    bool addWorkersLocked(size_t count) REQUIRES(mLock);
    void work(EpollSet* set);

    void onListener(Listener* listener);
    /** The control set's wait: the sweep's, or less while a listener rests. */
    int controlWaitMs(bool* forPacing);
    /** Arms again the listeners whose rest is over. */
    void rearmRested();
    /** Back in the control set, or paused until the next sweep when epoll refuses. */
    void rearmListener(Listener* listener);
    /** @return whether it was refused because its uid connects faster than its share */
    bool admit(Listener* listener, ::android::base::unique_fd socket);

    /** Serves one event; returns an event it took from the set meanwhile, if any. */
    Watched* dispatch(Watched* watched);

    void onSweep();
    /** Leaves new connections in the backlog and asks join() to stop the transport. */
    void endForIdleness() EXCLUDES(mLock);

    std::mutex mLock;
    std::vector<std::unique_ptr<Listener>> mListeners GUARDED_BY(mLock);
    // The pool and the accepting thread: started by publish() and
    // configure(), stopped and joined by shutdown().
    std::vector<std::thread> mWorkers GUARDED_BY(mLock);
    std::thread mControl GUARDED_BY(mLock);
    size_t mThreads GUARDED_BY(mLock) = 1;
    // The stop event and the sweep timer are in the epoll sets.
    bool mWatching GUARDED_BY(mLock) = false;
    bool mStarted GUARDED_BY(mLock) = false;

    StopEvent mStop;
    EpollSet mEpoll;         // connections
    EpollSet mControlEpoll;  // listeners and the sweep
    Sweep mSweep{kSweepIntervalMs};
    AcceptPacing mPacing;  // the accepting thread's
    IdleExit mIdleExit;

    FrameBudget mBudget{ServerLimits().frameBudgetBytes};
    ConnectionAdmission mAdmission{&mBudget};
    ConnectionTable& mConnections = mAdmission.connections();
    ConnectionSet mConnectionSet{&mEpoll, &mConnections};
    ConnectionLoop mConnectionLoop{&mConnectionSet};
};

}  // namespace android::hardware::details

#endif  // HIDL_SERVER_TRANSPORT_H
