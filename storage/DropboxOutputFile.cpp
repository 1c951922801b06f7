#include "DropboxOutputFile.h"

#include <fcntl.h>
#include <log/log.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/ServiceTexts.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <limits>

#include "DeferredClose.h"
#include "DropboxUsage.h"
#include "EntryMark.h"
#include "HiddenNames.h"
#include "Storage.h"
#include "stats/CallStats.h"
#include "stats/RefusalCounts.h"

namespace vendor::tevo::hardware::zylvndhal::storage {

namespace texts = V1_0::texts;

namespace {

// Replaced files at least this large are closed off the call's path.
constexpr uint64_t kDeferredCloseFromBytes = uint64_t{1} << 20;

using Doing = Status::Doing;

constexpr mode_t kNewFileMode = 0666;
// Set-id and sticky bits are never carried over to bytes a client sent.
constexpr mode_t kPermissionBits = 0777;
constexpr int kTempFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
// Tries at a free temporary name before the write is given up.
constexpr int kTempNameAttempts = 16;
// An open descriptor as a path, with the descriptor's number appended.
constexpr char kProcFdPrefix[] = "/proc/self/fd/";

uint64_t temporaryNameSeed() {
    uint64_t seed = 0;
    if (getrandom(&seed, sizeof(seed), GRND_NONBLOCK) != sizeof(seed)) {
        seed = static_cast<uint64_t>(getpid()) << 32 ^ static_cast<uint64_t>(time(nullptr));
    }
    return seed;
}

// A hidden name that no client path can name by accident; planted entries
// of the same name only cost another try.
std::string nextTemporaryName() {
    static std::atomic<uint64_t> next{temporaryNameSeed()};
    uint64_t value = next.fetch_add(0x9e3779b97f4a7c15ull, std::memory_order_relaxed);
    static_assert(kTemporaryDigits * 4 == 64, "one hex digit per four bits of the value");
    std::string name(kTemporaryPrefix);
    for (int shift = 60; shift >= 0; shift -= 4) name += "0123456789abcdef"[(value >> shift) & 0xf];
    return name;
}

// An unnamed file can always get its name through its /proc link, which
// needs no privilege; an unnamed file is made only where that link is there.
bool haveProcFdLinks() {
    static const bool have = access(kProcFdPrefix, X_OK) == 0;
    return have;
}

// Linking the descriptor itself (AT_EMPTY_PATH) spares the walk through
// /proc. Kernels that keep it for CAP_DAC_READ_SEARCH refuse it (ENOENT);
// once the /proc link has then worked, it is not tried again.
std::atomic<bool> gEmptyPathLinks{true};

bool isRefusedEmptyPathLink(int error) {
    return error == ENOENT || error == EPERM;
}

bool isMissingTmpfileSupport(int error) {
    // EISDIR: kernels that read O_TMPFILE as O_DIRECTORY alone.
    return error == EOPNOTSUPP || error == EISDIR;
}

// A failed step the client should hear of: the device's lack of room, or its I/O error.
void noteStepRefusal(const WriteContext& context, const Status& status) {
    const uid_t uid = context.caller.uid;
    if (status.refusal() == Refusal::kNoSpace) {
        stats::noteRefusal(context.refusals, uid, stats::RefusalReason::kNoSpace,
                           "refused: no space left on the dropbox's file system");
    } else if (status.error() == EIO) {
        stats::noteRefusal(context.refusals, uid, stats::RefusalReason::kIoError,
                           "failed: " + status.toString());
    }
}

stats::RefusalReason reasonOf(Refusal refusal) {
    switch (refusal) {
        case Refusal::kQuota:
            return stats::RefusalReason::kQuota;
        case Refusal::kShare:
            return stats::RefusalReason::kShare;
        case Refusal::kReserve:
            return stats::RefusalReason::kReserve;
        case Refusal::kNoSpace:
            return stats::RefusalReason::kNoSpace;
        case Refusal::kConfinement:
            return stats::RefusalReason::kConfinement;
        case Refusal::kReservedName:
            return stats::RefusalReason::kReservedName;
        case Refusal::kNone:
        case Refusal::kIoError:
            break;
    }
    return stats::RefusalReason::kIoError;
}

int logLength(std::string_view text) {
    return static_cast<int>(std::min<size_t>(text.size(), 4096));
}

}  // namespace

DropboxOutputFile::~DropboxOutputFile() {
    dropNewFile();
}

bool DropboxOutputFile::open(const ConfinedPath& path) {
    mStatus = resolveDropboxPath(path, &mEntry, ParentAccess::kSync);
    if (mStatus.isOk() && (mEntry.isRoot() || mEntry.mustBeDirectory)) {
        mStatus = Status::failure(Doing::kChecking, EISDIR);
    }
    if (mStatus.isOk() && checkTarget() && makeNewFile()) return true;
    mFile.reset();
    mEntry.parent.reset();
    return false;
}

bool DropboxOutputFile::openForWrite(const ConfinedPath& path) {
    if (!path.isConfined()) {
        mStatus = path.status();
        ALOGE("%s", texts::kPathNotCorrect);
        stats::noteRefusal(mContext.refusals, mContext.caller.uid,
                           stats::RefusalReason::kConfinement, texts::kPathRefusedText);
        return false;
    }
    if (refuseReservedName(mContext, path.seen())) {
        mStatus = Status::refused(Refusal::kReservedName, Status::Doing::kConfining, EACCES);
        return false;
    }
    if (!open(path)) {
        ALOGE("%s", texts::kCannotOpenOutputFile);
        if (mStatus.error() == ELOOP) {
            stats::noteRefusal(mContext.refusals, mContext.caller.uid,
                               stats::RefusalReason::kConfinement, texts::kLinkRefusedText);
        } else {
            noteStepRefusal(mContext, mStatus);
        }
        return false;
    }
    return true;
}

bool refuseReservedName(const WriteContext& context, std::string_view callerPath) {
    const std::string_view name = reservedNameIn(callerPath);
    if (name.empty()) return false;
    ALOGE("%s: %.*s", texts::kReservedName, logLength(name), name.data());
    stats::noteRefusal(context.refusals, context.caller.uid, stats::RefusalReason::kReservedName,
                       texts::kReservedNameRefusedText + std::string(name) +
                               texts::kReservedNameRefusedTextEnd);
    return true;
}

// Only a regular file that this process may write is replaced; nothing
// else at the target is opened, so a FIFO cannot block and a device node
// is never written.
bool DropboxOutputFile::checkTarget() {
    const int parent = mEntry.parent.get();
    const char* name = mEntry.name.c_str();
    struct stat st = {};
    if (fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) return fail(Doing::kChecking);
        mReplaces = false;
        return true;
    }
    if (!S_ISREG(st.st_mode)) {
        mStatus = Status::failure(Doing::kChecking, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
        return false;
    }
    if (faccessat(parent, name, W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0)
        return fail(Doing::kChecking);
    mReplaces = true;
    mReplacedBytes = static_cast<uint64_t>(st.st_size);
    mReplacedHolder.reset();
    mMode = st.st_mode & kPermissionBits;
    DropboxUsage& usage = mContext.usage;
    if (usage.limits().quotaBytes != 0) {
        const std::optional<FileMark> mark = readFileMark(parent, name);
        if (mark.has_value() && mark->size != mReplacedBytes) {
            usage.requestRecount(texts::kStoredFileChangedOutside);
        } else if (mark.has_value() && usage.keepsHolders()) {
            mReplacedHolder = mark->uid;
        }
    }
    return true;
}

std::optional<ReplacedFile> DropboxOutputFile::replacedFile() const {
    if (!mReplaces) return std::nullopt;
    return ReplacedFile{mReplacedBytes, mReplacedHolder};
}

bool DropboxOutputFile::admit(uint64_t bytes) {
    std::string text;
    mStatus = mContext.usage.admit(mEntry.parent.get(), bytes,
                                   replacedFile().value_or(ReplacedFile{}), mContext.caller, &text);
    if (mStatus.isOk()) return true;
    stats::noteRefusal(mContext.refusals, mContext.caller.uid, reasonOf(mStatus.refusal()),
                       std::move(text));
    return false;
}

bool DropboxOutputFile::makeNewFile() {
    const int parent = mEntry.parent.get();
    if (haveProcFdLinks()) {
        mFile.reset(openat(parent, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, kNewFileMode));
        mUnnamed = mFile.ok();
        if (!mUnnamed && !isMissingTmpfileSupport(errno)) return fail(Doing::kCreating);
    }
    for (int attempt = 0; !mFile.ok() && attempt < kTempNameAttempts; ++attempt) {
        std::string name = nextTemporaryName();
        mFile.reset(openat(parent, name.c_str(), kTempFlags, kNewFileMode));
        if (mFile.ok()) {
            mTempName = std::move(name);
            // Marked from the start: a write killed before its commit leaves
            // a file the next start knows for the service's own.
            markFile(mFile.get(), {mContext.caller.uid, 0});
        } else if (errno != EEXIST) {
            return fail(Doing::kCreating);
        }
    }
    if (!mFile.ok()) return fail(Doing::kCreating);
    if (mReplaces && fchmod(mFile.get(), mMode) != 0) {
        fail(Doing::kCreating);
        dropNewFile();
        return false;
    }
    return true;
}

bool DropboxOutputFile::write(const void* data, size_t size) {
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(mFile.get(), next, size);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return fail(Doing::kWriting);
        if (written == 0) return fail(Doing::kWriting, EIO);
        next += written;
        size -= static_cast<size_t>(written);
        mWritten += static_cast<uint64_t>(written);
    }
    return true;
}

bool DropboxOutputFile::linkUnnamed(const std::string& name) {
    const int parent = mEntry.parent.get();
    const bool tryEmptyPath = gEmptyPathLinks.load(std::memory_order_relaxed);
    if (tryEmptyPath) {
        if (linkat(mFile.get(), "", parent, name.c_str(), AT_EMPTY_PATH) == 0) return true;
        if (!isRefusedEmptyPathLink(errno)) return fail(Doing::kPlacing);
    }
    char link[sizeof(kProcFdPrefix) + std::numeric_limits<int>::digits10 + 1];
    snprintf(link, sizeof(link), "%s%d", kProcFdPrefix, mFile.get());
    if (linkat(AT_FDCWD, link, parent, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        return fail(Doing::kPlacing);
    }
    if (tryEmptyPath) gEmptyPathLinks.store(false, std::memory_order_relaxed);
    return true;
}

// Gives the unnamed file a temporary name beside the target.
bool DropboxOutputFile::nameNewFile() {
    for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
        std::string name = nextTemporaryName();
        if (linkUnnamed(name)) {
            mTempName = std::move(name);
            return true;
        }
        if (mStatus.error() != EEXIST) return false;
    }
    return false;
}

bool DropboxOutputFile::commit() {
    if (!mFile.ok()) return false;
    const uid_t uid = mContext.caller.uid;
    // Before the file has any name; a file system without marks stores it unmarked.
    markFile(mFile.get(), {uid, mWritten});
    if (fdatasync(mFile.get()) != 0) return fail(Doing::kSyncing);
    {
        DropboxUsage::Change change(mContext.usage, mEntry.parent.get());
        if (!placeNewFile()) return false;
        change.stored(mWritten, uid, replacedFile());
    }
    mContext.record.recordStored(uid, mWritten);
    mFile.reset();
    if (fsync(mEntry.parent.get()) != 0) return fail(Doing::kSyncingParent);
    return true;
}

bool DropboxOutputFile::placeNewFile() {
    if (!mReplaces) {
        if (takeFreeName()) return true;
        if (mStatus.error() != EEXIST) return false;
        // The target appeared meanwhile: it is replaced like any other,
        // once it has passed the same check.
        if (!checkTarget()) return false;
        if (mReplaces && fchmod(mFile.get(), mMode) != 0) return fail(Doing::kChecking);
    }
    if (mUnnamed && !nameNewFile()) return false;
    const int parent = mEntry.parent.get();
    // Held across the rename: the replaced file's pages are freed where its
    // last descriptor closes, not in this call's rename. A small file's pages
    // cost less to free than the open and the hand-over.
    android::base::unique_fd replaced;
    if (mContext.closer != nullptr && mReplaces && mReplacedBytes >= kDeferredCloseFromBytes) {
        replaced.reset(openat(parent, mEntry.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    }
    if (renameat(parent, mTempName.c_str(), parent, mEntry.name.c_str()) != 0)
        return fail(Doing::kPlacing);
    mTempName.clear();
    if (replaced.ok()) mContext.closer->close(std::move(replaced));
    return true;
}

// Names the new file as the target where no entry of that name exists.
bool DropboxOutputFile::takeFreeName() {
    if (mUnnamed) return linkUnnamed(mEntry.name);
    const int parent = mEntry.parent.get();
    if (renameat2(parent, mTempName.c_str(), parent, mEntry.name.c_str(), RENAME_NOREPLACE) == 0) {
        mTempName.clear();
        return true;
    }
    // A file system without RENAME_NOREPLACE: the caller renames as for a replacement.
    return fail(Doing::kPlacing, errno == EINVAL ? EEXIST : errno);
}

void DropboxOutputFile::discard() {
    if (!mStatus.isOk()) noteStepRefusal(mContext, mStatus);
    dropNewFile();
    mEntry.parent.reset();
}

void DropboxOutputFile::discardAndRemoveTarget() {
    if (!mEntry.parent.ok()) return;
    dropNewFile();
    const int parent = mEntry.parent.get();
    const char* name = mEntry.name.c_str();
    struct stat st = {};
    if (fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
        DropboxUsage& usage = mContext.usage;
        ReplacedFile removed{static_cast<uint64_t>(st.st_size), std::nullopt};
        if (usage.keepsHolders()) {
            const std::optional<FileMark> mark = readFileMark(parent, name);
            if (mark.has_value()) removed.holder = mark->uid;
        }
        DropboxUsage::Change change(usage, parent);
        if (unlinkat(parent, name, 0) == 0) change.removed(removed);
    }
    mEntry.parent.reset();
}

bool DropboxOutputFile::fail(Doing doing) {
    mStatus = Status::fromErrno(doing);
    return false;
}

bool DropboxOutputFile::fail(Doing doing, int error) {
    mStatus = Status::failure(doing, error);
    return false;
}

void DropboxOutputFile::dropNewFile() {
    if (!mTempName.empty() && mEntry.parent.ok()) {
        unlinkat(mEntry.parent.get(), mTempName.c_str(), 0);
    }
    mTempName.clear();
    mFile.reset();
}

}  // namespace vendor::tevo::hardware::zylvndhal::storage
