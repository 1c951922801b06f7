#include "DropboxUsage.h"

#include <log/log.h>
#include <sys/statvfs.h>

#include <cerrno>

#include "DropboxPath.h"

namespace vendor::tevo::hardware::zylvndhal::storage {

namespace {

uint64_t roomBelow(uint64_t limit, uint64_t used) {
    return used < limit ? limit - used : 0;
}

// Free bytes for a writer without privileges; false when the file system cannot say.
bool freeBytesOf(int fd, uint64_t* bytes) {
    struct statvfs fs = {};
    if (fstatvfs(fd, &fs) != 0) return false;
    *bytes = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
    return true;
}

unsigned long long ull(uint64_t value) {
    return static_cast<unsigned long long>(value);
}

}  // namespace

void DropboxUsage::setLimits(const DropboxLimits& limits) {
    mQuota.store(limits.quotaBytes, std::memory_order_relaxed);
    mReserve.store(limits.reserveBytes, std::memory_order_relaxed);
}

DropboxLimits DropboxUsage::limits() const {
    return {mQuota.load(std::memory_order_relaxed), mReserve.load(std::memory_order_relaxed)};
}

Status DropboxUsage::admit(int dirFd, uint64_t bytes, uint64_t replacedBytes,
                           const Requester& requester) {
    const uint64_t quota = mQuota.load(std::memory_order_relaxed);
    if (quota != 0 && mCounted.load(std::memory_order_acquire) && bytes > replacedBytes) {
        const int64_t kept = mBytes.load(std::memory_order_relaxed);
        const uint64_t used = kept > 0 ? static_cast<uint64_t>(kept) : 0;
        const uint64_t room = roomBelow(quota, used);
        if (bytes - replacedBytes > room) {
            ALOGW("dropbox: the quota of %llu bytes refuses pid %d (uid %u): %llu bytes asked, "
                  "%llu bytes of room left",
                  ull(quota), requester.pid, requester.uid, ull(bytes), ull(room));
            return Status::refused(Refusal::kQuota, Status::Doing::kAdmitting, EDQUOT);
        }
    }
    const uint64_t reserve = mReserve.load(std::memory_order_relaxed);
    uint64_t free = 0;
    // The new file stands beside the old one until the rename: all of it needs room.
    if (reserve != 0 && freeBytesOf(dirFd, &free) && bytes > roomBelow(free, reserve)) {
        ALOGW("dropbox: the reserve of %llu free bytes refuses pid %d (uid %u): %llu bytes "
              "asked, %llu bytes of room left",
              ull(reserve), requester.pid, requester.uid, ull(bytes),
              ull(roomBelow(free, reserve)));
        return Status::refused(Refusal::kReserve, Status::Doing::kAdmitting, ENOSPC);
    }
    return Status::ok();
}

void DropboxUsage::noteStored(uint64_t bytes, uint64_t replacedBytes, bool replaced) {
    applyDelta(static_cast<int64_t>(bytes) - static_cast<int64_t>(replacedBytes), replaced ? 0 : 1);
}

void DropboxUsage::noteRemoved(uint64_t bytes) {
    applyDelta(-static_cast<int64_t>(bytes), -1);
}

void DropboxUsage::applyDelta(int64_t bytes, int64_t files) {
    const int64_t nowBytes = mBytes.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    const int64_t nowFiles = mFiles.fetch_add(files, std::memory_order_relaxed) + files;
    // Below zero, something removed or shrank files behind the service's back.
    if (mCounted.load(std::memory_order_acquire) && (nowBytes < 0 || nowFiles < 0)) {
        requestRecount();
    }
}

DropboxUsage::CountMark DropboxUsage::beginCount() const {
    return {mBytes.load(std::memory_order_relaxed), mFiles.load(std::memory_order_relaxed)};
}

void DropboxUsage::setCounted(const CountMark& mark, uint64_t bytes, uint64_t files) {
    mBytes.fetch_add(static_cast<int64_t>(bytes) - mark.bytes, std::memory_order_relaxed);
    mFiles.fetch_add(static_cast<int64_t>(files) - mark.files, std::memory_order_relaxed);
    mCounted.store(true, std::memory_order_release);
}

void DropboxUsage::requestRecount() {
    {
        std::lock_guard<std::mutex> guard(mRecountLock);
        if (mRecountAsked) return;
        mRecountAsked = true;
    }
    ALOGW("dropbox: files changed outside the service; counting again");
    mRecountWake.notify_all();
}

bool DropboxUsage::takeRecountRequest(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mRecountLock);
    ::zylvndhal::posix::LockHeld held(mRecountLock);
    mRecountWake.wait_for(lock, timeout, [this] {
        ::zylvndhal::posix::LockHeld waking(mRecountLock);
        return mRecountAsked || mWoken;
    });
    mWoken = false;
    const bool asked = mRecountAsked;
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
    const int64_t bytes = mBytes.load(std::memory_order_relaxed);
    const int64_t files = mFiles.load(std::memory_order_relaxed);
    figures.bytes = bytes > 0 ? static_cast<uint64_t>(bytes) : 0;
    figures.files = files > 0 ? static_cast<uint64_t>(files) : 0;
    figures.counted = mCounted.load(std::memory_order_acquire);
    figures.quotaBytes = mQuota.load(std::memory_order_relaxed);
    figures.reserveBytes = mReserve.load(std::memory_order_relaxed);
    struct statvfs fs = {};
    if (statvfs(kVendorDataRoot, &fs) == 0) {
        figures.freeBytes = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
    }
    return figures;
}

}  // namespace vendor::tevo::hardware::zylvndhal::storage
