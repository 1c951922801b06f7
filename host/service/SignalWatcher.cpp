/*
 * Takes one signal on a thread of its own instead of in a signal handler, so the callback may use
 * ordinary calls. The constructor blocks the signals and opens the descriptors, start() runs
 * watch() on the thread, and stop() wakes and joins it. The destructor stops the thread and drains
 * pending signals before it restores the old mask.
 */
#include "SignalWatcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace vendor::tevo::hardware::zylvndhal::host {

SignalWatcher::SignalWatcher(std::initializer_list<int> signals) {
    sigemptyset(&mSignals);
    for (int signo : signals) sigaddset(&mSignals, signo);
    // A signalfd delivers a signal only while it is blocked. New threads inherit this mask, so
    // build the watcher before starting others.
    const int blocked = pthread_sigmask(SIG_BLOCK, &mSignals, &mPreviousMask);
    if (blocked != 0) {
        mError = std::string("cannot block signals: ") + std::strerror(blocked);
        return;
    }
    mSignalFd.reset(signalfd(-1, &mSignals, SFD_CLOEXEC));
    if (mSignalFd < 0) {
        const int errnum = errno;
        mError = std::string("cannot watch signals: ") + std::strerror(errnum);
        return;
    }
    mStopEvent.reset(eventfd(0, EFD_CLOEXEC));
    if (mStopEvent < 0) {
        const int errnum = errno;
        mError = std::string("cannot make the stop event: ") + std::strerror(errnum);
    }
}

SignalWatcher::~SignalWatcher() {
    stop();
    // A signal that came after the one taken (a second Ctrl-C while the
    // service stops) would end the process once unblocked: it is consumed.
    if (mSignalFd >= 0) {
        pollfd pending = {mSignalFd.get(), POLLIN, 0};
        signalfd_siginfo info = {};
        while (poll(&pending, 1, 0) > 0 && read(mSignalFd.get(), &info, sizeof(info)) > 0) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &mPreviousMask, nullptr);
}

bool SignalWatcher::start(std::function<void(int signo)> onSignal) {
    // Refused after a failed constructor and while an earlier thread is not yet joined.
    if (!ok() || mThread.joinable()) return false;
    try {
        mThread = std::thread(&SignalWatcher::watch, this, std::move(onSignal));
    } catch (const std::system_error& e) {
        mError = std::string("cannot start the signal thread: ") + e.what();
        return false;
    }
    return true;
}

// Must not be called from onSignal, as a thread cannot join itself.
void SignalWatcher::stop() {
    if (!mThread.joinable()) return;
    const uint64_t one = 1;
    // Only fails when the counter is full, and then the thread wakes anyway.
    (void)!write(mStopEvent.get(), &one, sizeof(one));
    mThread.join();
}

void SignalWatcher::watch(std::function<void(int signo)> onSignal) {
    pollfd fds[2] = {{mSignalFd.get(), POLLIN, 0}, {mStopEvent.get(), POLLIN, 0}};
    for (;;) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Tested first, so a stop wins over a signal that arrives together with it and onSignal is
        // not called.
        if (fds[1].revents != 0) return;
        signalfd_siginfo info = {};
        const ssize_t got = read(mSignalFd.get(), &info, sizeof(info));
        if (got == static_cast<ssize_t>(sizeof(info))) {
            onSignal(static_cast<int>(info.ssi_signo));
            return;
        }
        if (got < 0 && errno != EINTR && errno != EAGAIN) return;
    }
}

}  // namespace vendor::tevo::hardware::zylvndhal::host
