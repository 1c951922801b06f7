// Turns termination signals into an ordinary call on a thread of its own,
// where anything may be done, unlike in a signal handler.
//
// Construct it on the main thread before any other thread starts: it blocks
// the signals there, and threads started later inherit the mask, so only
// the watcher receives them. Not copyable; start() and stop() from one thread.
// start() starts the thread; stop() (and the destructor) wakes and joins it.
#ifndef ZYLVNDHAL_HOST_SERVICE_SIGNALWATCHER_H
#define ZYLVNDHAL_HOST_SERVICE_SIGNALWATCHER_H

#include <android-base/unique_fd.h>
#include <signal.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <thread>

namespace vendor::tevo::hardware::zylvndhal::host {

class SignalWatcher {
  public:
    /** Blocks signals on the calling thread. Check ok() before start(). */
    explicit SignalWatcher(std::initializer_list<int> signals);
    /** Stops, drops the signals that are still pending, restores the mask. */
    ~SignalWatcher();
    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

    /** False when the signals could not be blocked or watched; error() says why. */
    bool ok() const { return mError.empty(); }
    const std::string& error() const { return mError; }

    /**
     * Calls onSignal once, on the watcher's thread, with the first of the
     * signals that arrives (one already pending included).
     * @return false when the thread cannot start
     */
    bool start(std::function<void(int signo)> onSignal);

    /** Ends the watcher's thread, whether or not a signal came. */
    void stop();

  private:
    void watch(std::function<void(int signo)> onSignal);

    sigset_t mSignals;
    sigset_t mPreviousMask;
    ::android::base::unique_fd mSignalFd;
    ::android::base::unique_fd mStopEvent;
    std::thread mThread;
    std::string mError;
};

}  // namespace vendor::tevo::hardware::zylvndhal::host

#endif  // ZYLVNDHAL_HOST_SERVICE_SIGNALWATCHER_H
