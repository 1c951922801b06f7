// Closes descriptors off a call's path. The last close of a file that has no
// name left (one a rename replaced) frees its pages, which takes time in
// proportion to its size: a call that replaced a file hands the old one's
// descriptor here and answers without waiting for that.
//
// Bounded: at most maxWaiting descriptors wait (kMaxWaiting by default); one
// handed over beyond that, or when the closing thread could not be started,
// is closed at once on the caller's thread, which then pays as it would
// have without the closer. The destructor closes what still waits.
//
// Thread-safe.
#ifndef ZYLVNDHAL_STORAGE_DEFERREDCLOSE_H
#define ZYLVNDHAL_STORAGE_DEFERREDCLOSE_H

#include <android-base/unique_fd.h>
#include <posix/ThreadAnnotations.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>

namespace vendor::tevo::hardware::zylvndhal::storage {

class DeferredClose {
  public:
    /** Old files that may wait to be closed, each holding its pages meanwhile. */
    static constexpr size_t kMaxWaiting = 16;

    /**
     * @param withThread false for a closer that closes only in drain() and
     *        its destructor (a caller that chooses when to pay)
     */
    explicit DeferredClose(size_t maxWaiting = kMaxWaiting, bool withThread = true);
    ~DeferredClose();
    DeferredClose(const DeferredClose&) = delete;
    DeferredClose& operator=(const DeferredClose&) = delete;

    /** Closes fd soon on the closer's thread, or now when maxWaiting already wait. */
    void close(android::base::unique_fd fd) EXCLUDES(mLock);

    /** Returns once every descriptor handed over before has been closed. */
    void drain() EXCLUDES(mLock);

  private:
    void run() EXCLUDES(mLock);

    const size_t mMaxWaiting;
    std::mutex mLock;
    std::condition_variable mChanged;
    std::deque<android::base::unique_fd> mWaiting GUARDED_BY(mLock);
    /** Taken by the thread and being closed now. */
    size_t mClosing GUARDED_BY(mLock) = 0;
    bool mStopping GUARDED_BY(mLock) = false;
    bool mHasThread GUARDED_BY(mLock) = false;
    std::thread mThread;
};

}  // namespace vendor::tevo::hardware::zylvndhal::storage

#endif  // ZYLVNDHAL_STORAGE_DEFERREDCLOSE_H
