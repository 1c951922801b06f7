// How the transport stops for good: one eventfd in both epoll sets, never
// read, wakes every serving thread once it is written; the flag tells a
// thread that woke for something else; joinRpcThreadpool() waits until the
// stop is over, or until a transport thread asks it to make the stop (which
// it cannot make itself: the stop joins the transport's threads).
//
// Thread-safe: the flag is atomic; the stop being over has its own lock.
#ifndef HIDL_SERVER_STOPEVENT_H
#define HIDL_SERVER_STOPEVENT_H

#include <android-base/unique_fd.h>
#include <posix/ThreadAnnotations.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "Watched.h"

namespace android::hardware::details {

class StopEvent {
  public:
    StopEvent();

    /** The eventfd; below 0 when it could not be made. */
    int fd() const { return mFd.get(); }
    /** What its events in the epoll sets point at. */
    Watched* watched() { return &mWatched; }

    bool stopping() const { return mStopping.load(std::memory_order_acquire); }
    /** Starts the stop; false when it had started already. */
    bool begin() { return !mStopping.exchange(true); }
    /** Wakes every thread waiting on a set that holds the eventfd, and all later ones. */
    void signal();
    /** The stop is over: wait() returns kOver, now and ever after. */
    void finish() EXCLUDES(mLock);
    /** Lets one wait() return kAsked, unless the stop is over. */
    void ask() EXCLUDES(mLock);
    enum class Waited { kOver, kAsked };
    Waited wait() EXCLUDES(mLock);

  private:
    android::base::unique_fd mFd;
    Watched mWatched{Watched::Kind::kStop};
    std::atomic<bool> mStopping{false};
    std::mutex mLock;
    std::condition_variable mOver;
    bool mOverNow GUARDED_BY(mLock) = false;
    bool mAsked GUARDED_BY(mLock) = false;
};

}  // namespace android::hardware::details

#endif  // HIDL_SERVER_STOPEVENT_H
