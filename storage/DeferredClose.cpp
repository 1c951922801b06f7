/*
 * Passes descriptors from callers to one closing thread through a queue under mLock. close()
 * queues, run() takes one at a time and closes it unlocked, and drain() waits for both the queue
 * and the close in progress. Drainers and the thread sleep on the same condition variable, so
 * notify_all is needed to reach the right one.
 */
#include "DeferredClose.h"

#include <log/log.h>

#include <system_error>
#include <utility>

namespace vendor::tevo::hardware::zylvndhal::storage {

using android::base::unique_fd;

DeferredClose::DeferredClose(size_t maxWaiting, bool withThread) : mMaxWaiting(maxWaiting) {
    if (!withThread) return;
    try {
        mThread = std::thread(&DeferredClose::run, this);
        std::lock_guard<std::mutex> guard(mLock);
        mHasThread = true;
    } catch (const std::system_error& e) {
        ALOGW("replaced files are closed on the call's thread: %s", e.what());
    }
}

DeferredClose::~DeferredClose() {
    {
        std::lock_guard<std::mutex> guard(mLock);
        mStopping = true;
    }
    mChanged.notify_all();
    if (mThread.joinable()) mThread.join();
    // With mStopping set, this closes leftovers here instead of waiting for a thread that has
    // ended.
    drain();
}

void DeferredClose::close(unique_fd fd) {
    if (!fd.ok()) return;
    {
        std::lock_guard<std::mutex> guard(mLock);
        // The descriptor being closed is not counted: with a bound of 16, a 17th can be open.
        if (mWaiting.size() < mMaxWaiting) {
            mWaiting.push_back(std::move(fd));
            if (mHasThread) mChanged.notify_all();
            return;
        }
    }
    // Beyond the bound: this caller pays, outside the lock.
    fd.reset();
}

void DeferredClose::drain() {
    std::deque<unique_fd> closing;
    std::unique_lock<std::mutex> guard(mLock);
    ::zylvndhal::posix::LockHeld held(mLock);
    if (mHasThread && !mStopping) {
        mChanged.wait(guard,
                      [this]() REQUIRES(mLock) { return mWaiting.empty() && mClosing == 0; });
        return;
    }
    // Closed when this returns, after the lock.
    closing.swap(mWaiting);
}

void DeferredClose::run() {
    bool closedOne = false;
    for (;;) {
        unique_fd fd;
        {
            std::unique_lock<std::mutex> guard(mLock);
            ::zylvndhal::posix::LockHeld held(mLock);
            // Counted down only after the reset, so drain() cannot return while that descriptor is
            // still open.
            if (closedOne) {
                --mClosing;
                mChanged.notify_all();
            }
            mChanged.wait(guard,
                          [this]() REQUIRES(mLock) { return mStopping || !mWaiting.empty(); });
            // Stopping alone does not end the loop: three waiting descriptors are still closed
            // first.
            if (mWaiting.empty()) return;
            fd = std::move(mWaiting.front());
            mWaiting.pop_front();
            ++mClosing;
        }
        fd.reset();
        closedOne = true;
    }
}

}  // namespace vendor::tevo::hardware::zylvndhal::storage
