// Bounds how long the tool waits for the service. A watch thread ends the
// process with exit status 3 once the limit has passed without progress:
// a call that returned, a chunk of a push, or a figure the command watches
// (the service taking bytes from a queue) that moved. Ending the process is
// the only way out of a call the transport still waits on, as a stalled
// dump ends in dumpsys.
//
// Thread-safety: every member may be called from the command's thread while
// the watch thread runs; the expiry runs on the watch thread and never
// returns. Functions handed in are called on the watch thread and must not
// block.
#ifndef ZYLVNDHAL_CLI_CALLDEADLINE_H
#define ZYLVNDHAL_CLI_CALLDEADLINE_H

#include <posix/ThreadAnnotations.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace zylvndhal::cli {

class CallDeadline {
  public:
    /** A figure that moves while the service works on the command. */
    using Probe = std::function<uint64_t()>;
    /** What the process writes before it ends: standard output's text and the failure. */
    struct LastWords {
        std::string out;
        std::string err;
    };
    using Expiry = std::function<LastWords()>;

    /**
     * Starts the watch.
     * @param limit  how long to wait without progress; zero waits for ever
     * @param expiry what to write when the limit passes
     */
    CallDeadline(std::chrono::milliseconds limit, Expiry expiry);
    CallDeadline(const CallDeadline&) = delete;
    CallDeadline& operator=(const CallDeadline&) = delete;
    /** Stops the watch; the process goes on. */
    ~CallDeadline();

    /** Something happened: the limit counts from now. */
    void progressed();
    /** While set, a change of probe's value counts as progress (sampled every 100 ms). */
    void watch(Probe probe);
    void stopWatching();
    /** Waits that are no wait for the service (another push's turn) do not count. */
    void suspend();
    /** The limit counts again, from now. */
    void resume();
    /** Text written to standard output before the failure, e.g. the part of a dump seen. */
    void setPartialOutput(std::function<std::string()> partial);

    std::chrono::milliseconds limit() const { return mLimit; }

  private:
    void run();
    [[noreturn]] void expire();

    const std::chrono::milliseconds mLimit;
    const Expiry mExpiry;
    // Guards the watch's state; nothing is written to a stream while held.
    std::mutex mLock;
    std::condition_variable mChanged;
    std::chrono::steady_clock::time_point mLastProgress GUARDED_BY(mLock);
    Probe mProbe GUARDED_BY(mLock);
    uint64_t mProbeValue GUARDED_BY(mLock) = 0;
    std::function<std::string()> mPartial GUARDED_BY(mLock);
    bool mSuspended GUARDED_BY(mLock) = false;
    bool mStopping GUARDED_BY(mLock) = false;
    std::thread mThread;
};

/** A limit as a person reads it, in seconds: "30", "0.5". */
std::string noAnswerSeconds(std::chrono::milliseconds limit);

/** The text of an expired wait: "no answer from the service in N s". */
std::string noAnswerIn(std::chrono::milliseconds limit);

/** The line that ends a dump the service did not finish within limit. */
std::string dumpTimeoutMarker(std::chrono::milliseconds limit);

}  // namespace zylvndhal::cli

#endif  // ZYLVNDHAL_CLI_CALLDEADLINE_H
