// Finishes dumps whose readers were not ready, on one background thread for the whole process.
// finishDumpLater() gives a sink to adopt(), which starts the thread on first use, queues the sink
// in mIncoming and signals the eventfd mWake. run() moves queued sinks to a list of its own, drops
// those past their deadline, polls the rest and writes to the ready ones. mLock covers the start,
// the queue and the count of unfinished dumps but not the writing, so a slow reader does not hold
// up adopt().
#define LOG_TAG "HidlTransport"

#include "DumpWriter.h"

#include <android-base/unique_fd.h>
#include <hidl/DebugDeadline.h>
#include <log/log.h>
#include <poll.h>
#include <posix/NoDestructor.h>
#include <posix/ThreadAnnotations.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace android::hardware::details {

namespace {

using Clock = DumpSink::Clock;

// Pause after poll() failed, so the loop does not spin.
constexpr auto kPollRetry = std::chrono::milliseconds(10);

class DumpWriter {
  public:
    static DumpWriter& get() {
        // Never destroyed: its thread runs until the process ends.
        static zylvndhal::posix::NoDestructor<DumpWriter> instance;
        return *instance;
    }

    // Takes ownership of the sink. When the thread cannot start or kMaxWaitingDumps are already
    // unfinished, the sink is destroyed on return and the rest of its dump is lost, with a warning
    // in the log.
    void adopt(DumpSink sink) EXCLUDES(mLock) {
        std::lock_guard<std::mutex> guard(mLock);
        if (!startLocked()) {
            warnDumpCutOff(sink, "no thread to write it");
            return;
        }
        if (mCount >= kMaxWaitingDumps) {
            warnDumpCutOff(
                    sink, std::to_string(kMaxWaitingDumps) + " other dumps wait for their readers");
            return;
        }
        ++mCount;
        mIncoming.push_back(std::move(sink));
        const uint64_t one = 1;
        if (write(mWake.get(), &one, sizeof(one)) < 0) {
            // Only a full counter fails, and then the thread is awake anyway.
        }
    }

  private:
    bool startLocked() REQUIRES(mLock) {
        if (mStarted) return true;
        // Made before the thread, because run() polls it in its first round.
        mWake.reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (!mWake.ok()) {
            ALOGE("debug: cannot make the dump writer's wake-up event: %s", std::strerror(errno));
            return false;
        }
        try {
            std::thread([this] { run(); }).detach();
        } catch (const std::system_error& e) {
            ALOGE("debug: cannot start the dump writer: %s", e.what());
            // Puts the state back to not started, so the next adopt() tries again from the
            // beginning.
            mWake.reset();
            return false;
        }
        mStarted = true;
        return true;
    }

    void run() {
        std::vector<DumpSink> active;
        for (;;) {
            takeIncoming(&active);
            dropExpired(&active);
            // Slot 0 is the wake-up event, so active[i] belongs to fds[i + 1]. The list must not
            // change between here and the loop that reads the results.
            std::vector<pollfd> fds = {{mWake.get(), POLLIN, 0}};
            for (const DumpSink& sink : active) fds.push_back({sink.fd(), POLLOUT, 0});
            const int polled = poll(fds.data(), fds.size(), timeoutMs(active));
            const int errnum = errno;
            if (polled < 0 && errnum != EINTR) {
                // Out of memory, most likely: the deadlines still end the
                // dumps, on a later round.
                ALOGE("debug: the dump writer cannot wait: %s", std::strerror(errnum));
                std::this_thread::sleep_for(kPollRetry);
                continue;
            }
            // Covers a timeout and an interrupted wait; the next round then drops what has
            // expired.
            if (polled <= 0) continue;
            if (fds[0].revents & POLLIN) {
                // Clearing the counter loses no sink: adopt() queues before it signals, and
                // takeIncoming() runs again after this read.
                uint64_t count = 0;
                if (read(mWake.get(), &count, sizeof(count)) < 0) {
                    // Nothing to read: a wake-up already taken.
                }
            }
            std::vector<DumpSink> stillWaiting;
            for (size_t i = 0; i < active.size(); ++i) {
                // Only sinks without an event are passed over. POLLERR and POLLHUP count as events
                // too, so that writeSome() meets the error and reports it.
                if (fds[i + 1].revents == 0) {
                    stillWaiting.push_back(std::move(active[i]));
                    continue;
                }
                const SinkProgress progress = active[i].writeSome();
                if (progress == SinkProgress::kWaiting) {
                    stillWaiting.push_back(std::move(active[i]));
                } else {
                    if (progress == SinkProgress::kFailed) warnDumpFailed(active[i]);
                    release(1);
                }
            }
            active = std::move(stillWaiting);
        }
    }

    void takeIncoming(std::vector<DumpSink>* active) EXCLUDES(mLock) {
        std::lock_guard<std::mutex> guard(mLock);
        for (DumpSink& sink : mIncoming) active->push_back(std::move(sink));
        mIncoming.clear();
    }

    // A deadline equal to now has expired. The partition keeps the live sinks in front and in
    // order. Their slots are released before erase(), which would invalidate the iterator the
    // count comes from.
    void dropExpired(std::vector<DumpSink>* active) {
        const Clock::time_point now = Clock::now();
        auto expired = std::stable_partition(active->begin(), active->end(),
                                             [now](const auto& s) { return s.deadline() > now; });
        for (auto it = expired; it != active->end(); ++it) {
            warnDumpCutOff(*it, std::to_string(kDebugWriteDeadline.count()) + " ms passed");
        }
        release(static_cast<size_t>(active->end() - expired));
        active->erase(expired, active->end());
    }

    // Time until the earliest deadline, for poll(). With no sinks it is -1, which waits for a
    // wake-up alone. Rounding up turns 0.3 ms into 1 ms; rounding down would give 0 and make the
    // loop spin until the deadline. A deadline already past gives 0.
    static int timeoutMs(const std::vector<DumpSink>& active) {
        if (active.empty()) return -1;
        Clock::time_point first = active.front().deadline();
        for (const DumpSink& sink : active) first = std::min(first, sink.deadline());
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(first - Clock::now());
        return static_cast<int>(std::max<int64_t>(left.count(), 0));
    }

    // Must balance the increment in adopt() exactly once per sink, whether it was finished, failed
    // or expired. It takes mLock itself, so the caller must not hold it.
    void release(size_t count) EXCLUDES(mLock) {
        std::lock_guard<std::mutex> guard(mLock);
        mCount -= count;
    }

    std::mutex mLock;
    bool mStarted GUARDED_BY(mLock) = false;
    // Made once under mLock before the thread starts, then only read.
    ::android::base::unique_fd mWake;
    std::vector<DumpSink> mIncoming GUARDED_BY(mLock);
    // Dumps adopted and not yet finished.
    size_t mCount GUARDED_BY(mLock) = 0;
};

}  // namespace

void finishDumpLater(DumpSink sink) {
    DumpWriter::get().adopt(std::move(sink));
}

// adopt() calls this with mLock held, so it must not call back into the writer.
void warnDumpCutOff(const DumpSink& sink, const std::string& why) {
    ALOGW("debug: the reader took %zu of the dump's %zu bytes; the rest is dropped (%s)",
          sink.written(), sink.size(), why.c_str());
}

// Also serves deliver(), when the first attempt to write fails on the calling thread.
void warnDumpFailed(const DumpSink& sink) {
    ALOGW("debug: cannot write the dump (%zu of %zu bytes written): %s", sink.written(),
          sink.size(), std::strerror(sink.error()));
}

}  // namespace android::hardware::details
