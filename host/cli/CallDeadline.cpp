#include "CallDeadline.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>

#include "ExitStatus.h"

namespace zylvndhal::cli {
namespace {

constexpr std::chrono::milliseconds kProbeInterval{100};

void writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

}  // namespace

std::string noAnswerSeconds(std::chrono::milliseconds limit) {
    char seconds[32];
    std::snprintf(seconds, sizeof(seconds), "%g", static_cast<double>(limit.count()) / 1000);
    return seconds;
}

std::string noAnswerIn(std::chrono::milliseconds limit) {
    return "no answer from the service in " + noAnswerSeconds(limit) + " s";
}

std::string dumpTimeoutMarker(std::chrono::milliseconds limit) {
    return "*** DUMP TIMEOUT (" + noAnswerSeconds(limit) +
           " s) EXPIRED: the dump above is cut short ***";
}

CallDeadline::CallDeadline(std::chrono::milliseconds limit, Expiry expiry)
    : mLimit(limit), mExpiry(std::move(expiry)), mLastProgress(std::chrono::steady_clock::now()) {
    if (mLimit.count() > 0) mThread = std::thread([this] { run(); });
}

CallDeadline::~CallDeadline() {
    {
        std::lock_guard<std::mutex> lock(mLock);
        mStopping = true;
    }
    mChanged.notify_all();
    if (mThread.joinable()) mThread.join();
}

void CallDeadline::progressed() {
    std::lock_guard<std::mutex> lock(mLock);
    mLastProgress = std::chrono::steady_clock::now();
}

void CallDeadline::watch(Probe probe) {
    const uint64_t value = probe();
    {
        std::lock_guard<std::mutex> lock(mLock);
        mProbe = std::move(probe);
        mProbeValue = value;
        mLastProgress = std::chrono::steady_clock::now();
    }
    mChanged.notify_all();
}

void CallDeadline::stopWatching() {
    std::lock_guard<std::mutex> lock(mLock);
    mProbe = nullptr;
    mLastProgress = std::chrono::steady_clock::now();
}

void CallDeadline::suspend() {
    std::lock_guard<std::mutex> lock(mLock);
    mSuspended = true;
}

void CallDeadline::resume() {
    {
        std::lock_guard<std::mutex> lock(mLock);
        mSuspended = false;
        mLastProgress = std::chrono::steady_clock::now();
    }
    mChanged.notify_all();
}

void CallDeadline::setPartialOutput(std::function<std::string()> partial) {
    std::lock_guard<std::mutex> lock(mLock);
    mPartial = std::move(partial);
}

void CallDeadline::run() {
    std::unique_lock<std::mutex> lock(mLock);
    while (!mStopping) {
        if (mSuspended) {
            mChanged.wait(lock);
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        const auto due = mLastProgress + mLimit;
        if (now >= due) break;
        auto wake = due;
        if (mProbe) wake = std::min(due, now + kProbeInterval);
        mChanged.wait_until(lock, wake);
        if (mStopping || !mProbe) continue;
        const uint64_t value = mProbe();
        if (value != mProbeValue) {
            mProbeValue = value;
            mLastProgress = std::chrono::steady_clock::now();
        }
    }
    if (mStopping) return;
    lock.unlock();
    expire();
}

void CallDeadline::expire() {
    std::function<std::string()> partial;
    {
        std::lock_guard<std::mutex> lock(mLock);
        partial = mPartial;
    }
    const LastWords words = mExpiry();
    if (partial) writeAll(STDOUT_FILENO, partial());
    writeAll(STDOUT_FILENO, words.out);
    writeAll(STDERR_FILENO, words.err);
    // The command's thread is blocked in the transport: nothing it holds may be released.
    _exit(toInt(ExitStatus::kUnavailable));
}

}  // namespace zylvndhal::cli
