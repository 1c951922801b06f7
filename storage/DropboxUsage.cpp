#include "DropboxUsage.h"

#include <android-base/stringprintf.h>
#include <log/log.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/ServiceTexts.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>

#include "DropboxPath.h"

namespace vendor::tevo::hardware::zylvndhal::storage {

namespace texts = V1_0::texts;
using ::android::base::StringPrintf;

namespace {

// Gives 0 when use is already past the limit, where a plain unsigned subtraction would wrap to a
// huge room.
uint64_t roomBelow(uint64_t limit, uint64_t used) {
    return used < limit ? limit - used : 0;
}

uint64_t atLeastZero(int64_t value) {
    return value > 0 ? static_cast<uint64_t>(value) : 0;
}

// Free bytes for a writer without privileges; false when the file system cannot say.
bool freeBytesOf(int fd, uint64_t* bytes) {
    // f_bavail is in units of f_frsize; it is widened before the multiplication so that the
    // product is computed in 64 bits.
    struct statvfs fs = {};
    if (fstatvfs(fd, &fs) != 0) return false;
    *bytes = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
    return true;
}

unsigned long long ull(uint64_t value) {
    return static_cast<unsigned long long>(value);
}

void add(Holding* to, const Holding& delta) {
    to->bytes += delta.bytes;
    to->files += delta.files;
}

// Adds delta to uid's holding; a holding that comes to nothing goes.
// @return false when it went below zero
bool addToUid(std::map<uid_t, Holding>* byUid, uid_t uid, const Holding& delta) {
    Holding& held = (*byUid)[uid];
    add(&held, delta);
    const bool belowZero = held.bytes < 0 || held.files < 0;
    if (held.bytes == 0 && held.files == 0) byUid->erase(uid);
    return !belowZero;
}

// What a write adds for its writer: its size, less the file it replaces when that was its own.
uint64_t growthFor(uid_t uid, uint64_t bytes, const ReplacedFile& replaced) {
    const uint64_t own = replaced.holder == uid ? replaced.bytes : 0;
    return bytes > own ? bytes - own : 0;
}

::zylvndhal::posix::LogPeer peerOf(const Requester& requester) {
    return {static_cast<uint64_t>(requester.pid), requester.pid, requester.uid};
}

}  // namespace

void DropboxUsage::logDropped(const char* line) {
    ALOGW("%s", line);
}

void DropboxUsage::flushLogLimits() {
    mQuotaLines.flush();
    mShareLines.flush();
    mReserveLines.flush();
}

std::string humanBytes(uint64_t bytes) {
    static constexpr const char* kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    size_t unit = 0;
    uint64_t scale = 1;
    while (unit + 1 < std::size(kUnits) && bytes >= scale * 1024) {
        scale *= 1024;
        ++unit;
    }
    char text[32];
    if (bytes % scale == 0) {
        std::snprintf(text, sizeof(text), "%" PRIu64 " %s", bytes / scale, kUnits[unit]);
    } else {
        std::snprintf(text, sizeof(text), "%.1f %s",
                      static_cast<double>(bytes) / static_cast<double>(scale), kUnits[unit]);
    }
    return text;
}

void DropboxUsage::setLimits(const DropboxLimits& limits) {
    mQuota.store(limits.quotaBytes, std::memory_order_relaxed);
    mReserve.store(limits.reserveBytes, std::memory_order_relaxed);
    mSharePercent.store(limits.sharePerUidPercent, std::memory_order_relaxed);
}

DropboxLimits DropboxUsage::limits() const {
    return {mQuota.load(std::memory_order_relaxed), mReserve.load(std::memory_order_relaxed),
            mSharePercent.load(std::memory_order_relaxed)};
}

bool DropboxUsage::keepsHolders() const {
    return mQuota.load(std::memory_order_relaxed) != 0 &&
           mSharePercent.load(std::memory_order_relaxed) != 0;
}

Status DropboxUsage::admit(int dirFd, uint64_t bytes, const ReplacedFile& replaced,
                           const Requester& requester, std::string* text) {
    const uint64_t quota = mQuota.load(std::memory_order_relaxed);
    const CountState state = mState.load(std::memory_order_acquire);
    if (quota != 0 && state == CountState::kCounted) {
        Status admission = admitToQuota(quota, bytes, replaced, requester, text);
        if (admission.isOk()) admission = admitToShare(quota, bytes, replaced, requester, text);
        if (!admission.isOk()) return admission;
    } else if (quota != 0 && state == CountState::kNotCounted) {
        // The root is there by now, since the write found its directory.
        awaitCount();
        if (mState.load(std::memory_order_acquire) == CountState::kCounted) {
            return admit(dirFd, bytes, replaced, requester, text);
        }
    }
    const uint64_t reserve = mReserve.load(std::memory_order_relaxed);
    uint64_t free = 0;
    // The new file stands beside the old one until the rename: all of it needs room.
    if (reserve != 0 && freeBytesOf(dirFd, &free) && bytes > roomBelow(free, reserve)) {
        if (mReserveLines.admit(peerOf(requester)))
            ALOGW(texts::kReserveRefuses, ull(reserve), requester.pid, requester.uid, ull(bytes),
                  ull(roomBelow(free, reserve)));
        *text = StringPrintf(texts::kReserveRefusedText, humanBytes(free).c_str(),
                             humanBytes(reserve).c_str(), humanBytes(bytes).c_str());
        return Status::refused(Refusal::kReserve, Status::Doing::kAdmitting, ENOSPC);
    }
    return Status::ok();
}

Status DropboxUsage::admitToQuota(uint64_t quota, uint64_t bytes, const ReplacedFile& replaced,
                                  const Requester& requester, std::string* text) const {
    if (bytes <= replaced.bytes) return Status::ok();
    uint64_t used = 0;
    {
        std::lock_guard<std::mutex> guard(mAccountLock);
        used = atLeastZero(mKept.bytes);
    }
    const uint64_t room = roomBelow(quota, used);
    if (bytes - replaced.bytes <= room) return Status::ok();
    if (mQuotaLines.admit(peerOf(requester)))
        ALOGW(texts::kQuotaRefuses, ull(quota), requester.pid, requester.uid, ull(bytes),
              ull(room));
    *text = StringPrintf(texts::kQuotaRefusedText, humanBytes(used).c_str(),
                         humanBytes(quota).c_str());
    return Status::refused(Refusal::kQuota, Status::Doing::kAdmitting, EDQUOT);
}

Status DropboxUsage::admitToShare(uint64_t quota, uint64_t bytes, const ReplacedFile& replaced,
                                  const Requester& requester, std::string* text) const {
    const uint32_t percent = mSharePercent.load(std::memory_order_relaxed);
    if (percent == 0) return Status::ok();
    const uint64_t growth = growthFor(requester.uid, bytes, replaced);
    if (growth == 0) return Status::ok();
    const uint64_t share = quota / 100 * percent + quota % 100 * percent / 100;
    const uint64_t held = atLeastZero(heldBy(requester.uid).bytes);
    const uint64_t room = roomBelow(share, held);
    if (growth <= room) return Status::ok();
    if (mShareLines.admit(peerOf(requester)))
        ALOGW(texts::kShareRefuses, ull(share), percent, requester.pid, requester.uid, ull(bytes),
              ull(room));
    *text = StringPrintf(texts::kShareRefusedText, percent, requester.uid, humanBytes(held).c_str(),
                         humanBytes(share).c_str(), humanBytes(room).c_str());
    return Status::refused(Refusal::kShare, Status::Doing::kAdmitting, EDQUOT);
}

DropboxUsage::Change::Change(DropboxUsage& usage, int dirFd)
    : mUsage(usage), mPass(usage.mPassLock) {
    if (!usage.mCounting) return;
    struct stat st = {};
    // A directory the count cannot name is one it has not passed.
    if (fstat(dirFd, &st) == 0) {
        mSeenByCount = usage.mPassed.count(DirectoryKey(st.st_dev, st.st_ino)) != 0;
    }
}

void DropboxUsage::Change::stored(uint64_t bytes, uid_t holder,
                                  const std::optional<ReplacedFile>& replaced) {
    if (replaced.has_value()) {
        apply({-static_cast<int64_t>(replaced->bytes), -1}, replaced->holder);
    }
    apply({static_cast<int64_t>(bytes), 1}, holder);
}

void DropboxUsage::Change::removed(const ReplacedFile& file) {
    apply({-static_cast<int64_t>(file.bytes), -1}, file.holder);
}

void DropboxUsage::Change::apply(const Holding& delta, std::optional<uid_t> uid) {
    mUsage.applyDelta(delta, uid, mSeenByCount);
}

void DropboxUsage::applyDelta(const Holding& delta, std::optional<uid_t> uid, bool seenByCount) {
    bool belowZero = false;
    {
        std::lock_guard<std::mutex> guard(mAccountLock);
        add(&mKept, delta);
        belowZero = mKept.bytes < 0 || mKept.files < 0;
        if (uid.has_value()) belowZero |= !addToUid(&mKeptByUid, *uid, delta);
        if (seenByCount) {
            add(&mSincePass.all, delta);
            if (uid.has_value()) addToUid(&mSincePass.byUid, *uid, delta);
        }
    }
    // Below zero, something removed or shrank files behind the service's back.
    if (belowZero && mState.load(std::memory_order_acquire) == CountState::kCounted) {
        requestRecount(texts::kFilesChangedOutside);
    }
}

void DropboxUsage::beginCount() {
    std::unique_lock<std::shared_mutex> pass(mPassLock);
    mCounting = true;
    mPassed.clear();
    std::lock_guard<std::mutex> guard(mAccountLock);
    mSincePass = {};
}

DropboxUsage::DirectoryPass::DirectoryPass(DropboxUsage& usage, const DirectoryKey& directory)
    : mPass(usage.mPassLock) {
    mFirstTime = usage.mPassed.insert(directory).second;
}

void DropboxUsage::noteDirectoryMade(const DirectoryKey& directory) {
    std::unique_lock<std::shared_mutex> pass(mPassLock);
    if (mCounting) mPassed.insert(directory);
}

void DropboxUsage::endCount(const CountedFiles& counted) {
    std::unique_lock<std::shared_mutex> pass(mPassLock);
    {
        std::lock_guard<std::mutex> guard(mAccountLock);
        mKept = counted.all;
        add(&mKept, mSincePass.all);
        mKeptByUid = counted.byUid;
        for (const auto& [uid, delta] : mSincePass.byUid) addToUid(&mKeptByUid, uid, delta);
        mSincePass = {};
        mNotCountedReason.clear();
    }
    mCounting = false;
    mPassed.clear();
    mState.store(CountState::kCounted, std::memory_order_release);
    noteCountEnded();
}

void DropboxUsage::countFailed(const std::string& reason) {
    abandonCount();
    {
        std::lock_guard<std::mutex> guard(mAccountLock);
        mNotCountedReason = reason;
    }
    // A count kept so far stays in use; with none, nothing counts.
    CountState expected = CountState::kCounting;
    mState.compare_exchange_strong(expected, CountState::kNotCounted, std::memory_order_acq_rel);
    noteCountEnded();
}

void DropboxUsage::abandonCount() {
    std::unique_lock<std::shared_mutex> pass(mPassLock);
    mCounting = false;
    mPassed.clear();
    std::lock_guard<std::mutex> guard(mAccountLock);
    mSincePass = {};
}

void DropboxUsage::awaitCount() {
    uint64_t ended = 0;
    {
        std::lock_guard<std::mutex> guard(mRecountLock);
        ended = mCountsEnded;
    }
    requestRecount(nullptr);
    std::unique_lock<std::mutex> lock(mRecountLock);
    ::zylvndhal::posix::LockHeld held(mRecountLock);
    mCountEnded.wait_for(lock, kCountWait, [this, ended] {
        ::zylvndhal::posix::LockHeld waking(mRecountLock);
        return mCountsEnded != ended;
    });
}

void DropboxUsage::noteCountEnded() {
    {
        std::lock_guard<std::mutex> guard(mRecountLock);
        ++mCountsEnded;
    }
    mCountEnded.notify_all();
}

void DropboxUsage::requestRecount(const char* why) {
    {
        std::lock_guard<std::mutex> guard(mRecountLock);
        if (mRecountAsked) return;
        mRecountAsked = true;
    }
    // Before a first count is in there is nothing to count again.
    if (why != nullptr && countState() == CountState::kCounted) {
        ALOGW(texts::kRecounting, why);
    }
    mRecountWake.notify_all();
}

bool DropboxUsage::takeRecountRequest(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mRecountLock);
    ::zylvndhal::posix::LockHeld held(mRecountLock);
    // The flags are tested before waiting, so a request or wake that came earlier is not missed.
    mRecountWake.wait_for(lock, timeout, [this] {
        ::zylvndhal::posix::LockHeld waking(mRecountLock);
        return mRecountAsked || mWoken;
    });
    mWoken = false;
    const bool asked = mRecountAsked;
    // Cleared as the request is taken, so a total that falls below zero during the new count can
    // ask again.
    mRecountAsked = false;
    return asked;
}

void DropboxUsage::wakeRecount() {
    {
        std::lock_guard<std::mutex> guard(mRecountLock);
        mWoken = true;
    }
    mRecountWake.notify_all();
}

DropboxFigures DropboxUsage::figures() const {
    DropboxFigures figures;
    {
        std::lock_guard<std::mutex> guard(mAccountLock);
        figures.bytes = atLeastZero(mKept.bytes);
        figures.files = atLeastZero(mKept.files);
        figures.notCountedReason = mNotCountedReason;
    }
    figures.state = mState.load(std::memory_order_acquire);
    figures.quotaBytes = mQuota.load(std::memory_order_relaxed);
    figures.reserveBytes = mReserve.load(std::memory_order_relaxed);
    figures.sharePerUidPercent = mSharePercent.load(std::memory_order_relaxed);
    struct statvfs fs = {};
    if (statvfs(kVendorDataRoot, &fs) == 0) {
        figures.freeBytes = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
    }
    return figures;
}

Holding DropboxUsage::heldBy(uid_t uid) const {
    std::lock_guard<std::mutex> guard(mAccountLock);
    const auto found = mKeptByUid.find(uid);
    return found == mKeptByUid.end() ? Holding{} : found->second;
}

}  // namespace vendor::tevo::hardware::zylvndhal::storage
