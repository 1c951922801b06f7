// A bound on the log lines one reason may write about peers, as the
// kernel's printk ratelimit bounds its own: within each interval a reason
// shows at most kBurst lines, and at most kBurstPerPeer of them about one
// peer process, so a noisy peer neither floods the log nor hides the first
// line about another. The first line of an interval always shows at once,
// as the caller spells it. When the interval ends, one line says how many
// were dropped and who caused most of them.
//
// The interval ends at the next admit() or flush() after it: a caller with
// a periodic timer calls flush() so that the count is not held back while
// no peer speaks.
//
// The peers an interval tells apart are bounded (kTrackedPeers); the rest
// are counted together. Thread-safe: one mutex, held for a few compares.
#ifndef ZYLVNDHAL_POSIX_LOGRATELIMIT_H
#define ZYLVNDHAL_POSIX_LOGRATELIMIT_H

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "SteadyClock.h"
#include "ThreadAnnotations.h"

namespace zylvndhal::posix {

/** The process a log line is about. */
struct LogPeer {
    /** Tells the process from every other (a pidfd's inode, or the pid); 0 for none known. */
    uint64_t key = 0;
    pid_t pid = 0;
    uid_t uid = 0;
};

class LogRateLimit {
  public:
    static constexpr int64_t kIntervalNs = int64_t{5} * 1000000000;
    static constexpr unsigned kBurst = 10;
    static constexpr unsigned kBurstPerPeer = 3;
    static constexpr size_t kTrackedPeers = 16;

    /** Writes the line that counts the dropped ones (the caller's tag and priority). */
    using Sink = void (*)(const char* line);

    /** @param reason names the lines in the count, e.g. "closing a connection" */
    LogRateLimit(const char* reason, Sink sink) : mReason(reason), mSink(sink) {}
    LogRateLimit(const LogRateLimit&) = delete;
    LogRateLimit& operator=(const LogRateLimit&) = delete;

    /** @return whether the caller writes its line now; if not, it is counted as dropped */
    bool admit(const LogPeer& peer) { return admitAt(peer, steadyNowNs()); }
    /** Ends the interval if its time is up, writing the count of what was dropped. */
    void flush() { flushAt(steadyNowNs()); }

    /** admit() and flush() at a given steady time (ns): for tests. */
    bool admitAt(const LogPeer& peer, int64_t nowNs) {
        std::string count;
        bool shown = false;
        {
            std::lock_guard<std::mutex> guard(mLock);
            count = rollOver(nowNs);
            shown = take(peer);
        }
        if (!count.empty()) mSink(count.c_str());
        return shown;
    }
    void flushAt(int64_t nowNs) {
        std::string count;
        {
            std::lock_guard<std::mutex> guard(mLock);
            count = rollOver(nowNs);
        }
        if (!count.empty()) mSink(count.c_str());
    }

  private:
    struct Tally {
        LogPeer peer;
        unsigned shown = 0;
        uint64_t dropped = 0;
    };

    // The tally of peer, or the shared one when the table is full.
    Tally& tallyOf(const LogPeer& peer) REQUIRES(mLock) {
        for (size_t i = 0; i < mTracked; ++i) {
            if (mPeers[i].peer.key == peer.key) return mPeers[i];
        }
        if (mTracked == kTrackedPeers) return mOthers;
        mPeers[mTracked] = Tally{peer, 0, 0};
        return mPeers[mTracked++];
    }

    bool take(const LogPeer& peer) REQUIRES(mLock) {
        Tally& tally = tallyOf(peer);
        if (mShown < kBurst && tally.shown < kBurstPerPeer) {
            ++mShown;
            ++tally.shown;
            return true;
        }
        ++mDropped;
        ++tally.dropped;
        return false;
    }

    // Starts a new interval when the last is over; the count line when it dropped any.
    std::string rollOver(int64_t nowNs) REQUIRES(mLock) {
        if (mStartNs != 0 && nowNs - mStartNs < kIntervalNs) return {};
        std::string count = mDropped != 0 ? countLine(nowNs) : std::string();
        mStartNs = nowNs;
        mShown = 0;
        mDropped = 0;
        mTracked = 0;
        mOthers = Tally{};
        return count;
    }

    std::string countLine(int64_t nowNs) const REQUIRES(mLock) {
        const Tally* most = &mOthers;
        for (size_t i = 0; i < mTracked; ++i) {
            if (mPeers[i].dropped > most->dropped) most = &mPeers[i];
        }
        char line[256];
        const long long seconds = (nowNs - mStartNs + 500000000) / 1000000000;
        if (most == &mOthers) {
            std::snprintf(line, sizeof(line), "%s: %llu lines dropped in the last %lld s", mReason,
                          static_cast<unsigned long long>(mDropped), seconds);
        } else {
            std::snprintf(line, sizeof(line),
                          "%s: %llu lines dropped in the last %lld s, %llu of them about pid "
                          "%d (uid %u)",
                          mReason, static_cast<unsigned long long>(mDropped), seconds,
                          static_cast<unsigned long long>(most->dropped), most->peer.pid,
                          most->peer.uid);
        }
        return line;
    }

    const char* const mReason;
    const Sink mSink;
    std::mutex mLock;
    int64_t mStartNs GUARDED_BY(mLock) = 0;
    unsigned mShown GUARDED_BY(mLock) = 0;
    uint64_t mDropped GUARDED_BY(mLock) = 0;
    std::array<Tally, kTrackedPeers> mPeers GUARDED_BY(mLock);
    size_t mTracked GUARDED_BY(mLock) = 0;
    Tally mOthers GUARDED_BY(mLock);
};

}  // namespace zylvndhal::posix

#endif  // ZYLVNDHAL_POSIX_LOGRATELIMIT_H
