// Directory creation and recursive removal below the vendor data root.
#include <fcntl.h>
#include <log/log.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/ServiceTexts.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>

#include "DropboxPath.h"
#include "DropboxUsage.h"
#include "Storage.h"
#include "TreeRemoval.h"
#include "stats/RefusalCounts.h"

namespace vendor::tevo::hardware::zylvndhal::storage {

namespace texts = V1_0::texts;

namespace {

// A path is logged as the file system sees it: up to a zero byte.
int logLength(std::string_view seen) {
    return static_cast<int>(std::min<size_t>(seen.size(), INT_MAX));
}

using Doing = Status::Doing;

constexpr mode_t kDirectoryMode = 0770;
// The directory that holds the root.
constexpr char kRootParent[] = "/data/vendor";

// Makes the entries of the directory at dirFd/name durable. A directory
// that may be searched but not read cannot be opened to be synced: its
// entries are as durable as the file system makes them.
Status syncDirectory(int dirFd, const char* name) {
    android::base::unique_fd dir(openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.ok() || fsync(dir.get()) == 0) return Status::ok();
    return Status::fromErrno(Doing::kSyncingParent);
}

// What mkdir answers for a confined path, reached without following a link.
Status makeDirectory(DropboxUsage& account, const ConfinedPath& path) {
    DropboxEntry target;
    const Status resolved = resolveDropboxPath(path, &target);
    if (resolved.error() == ENOENT && target.isRoot() && !target.namesItself) {
        // A root that someone else removed is made again, as mkdir would make it.
        if (mkdir(kVendorDataRoot, kDirectoryMode) == 0) {
            return syncDirectory(AT_FDCWD, kRootParent);
        }
        return Status::fromErrno(Doing::kMakingDirectory);
    }
    if (!resolved.isOk()) return resolved;
    if (target.namesItself) {
        // "dir/." is dir itself: it exists already when it is a directory.
        struct stat st = {};
        const char* name = target.isRoot() ? "." : target.name.c_str();
        if (fstatat(target.parent.get(), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            return Status::fromErrno(Doing::kChecking);
        }
        return Status::failure(Doing::kMakingDirectory, S_ISDIR(st.st_mode) ? EEXIST : ENOTDIR);
    }
    if (target.isRoot()) return Status::failure(Doing::kMakingDirectory, EEXIST);
    if (mkdirat(target.parent.get(), target.name.c_str(), kDirectoryMode) == 0) {
        struct stat made = {};
        if (fstatat(target.parent.get(), target.name.c_str(), &made, AT_SYMLINK_NOFOLLOW) == 0) {
            account.noteDirectoryMade(DirectoryKey(made.st_dev, made.st_ino));
        }
        // The new name is durable once its parent is synced.
        return syncDirectory(target.parent.get(), ".");
    }
    return Status::fromErrno(Doing::kMakingDirectory);
}

}  // namespace

Status removeTree(DropboxUsage& account, const ConfinedPath& path) {
    DropboxEntry target;
    android::base::unique_fd dirFd;
    Status status = resolveDropboxPath(path, &target);
    if (status.isOk()) status = openDropboxDirectory(target, &dirFd);
    // Without a descriptor to spare the service cannot tell what is there.
    if (isOwnResourceError(status.error())) return status;
    if (!status.isOk()) {
        ALOGD("%s%.*s%s", kVendorDataRoot, logLength(path.seen()), path.seen().data(),
              texts::kPathIsNull);
        return Status::ok();
    }
    status = emptyDirectoryTreeInParallel(dirFd.get(), &account);
    // The root's owner, mode and label come from the device: it stays.
    // rmdir refuses a last name ".".
    if (target.isRoot() || target.namesItself) {
        fsync(dirFd.get());
        return status;
    }
    // Once the top's name is gone durably, nothing below it comes back.
    unlinkat(target.parent.get(), target.name.c_str(), AT_REMOVEDIR);
    syncDirectory(target.parent.get(), ".");
    return status;
}

Status removeTree(DropboxUsage& account, const char* absolutePath) {
    const ConfinedPath path = ConfinedPath::fromAbsolute(absolutePath);
    if (!path.isConfined()) {
        ALOGD("%s%s", absolutePath, texts::kPathIsNull);
        return Status::ok();
    }
    return removeTree(account, path);
}

int32_t updateDirectory(const WriteContext& context, std::string_view callerPath, bool create) {
    const ConfinedPath confined = ConfinedPath::fromClient(callerPath);
    if (!confined.isConfined()) {
        ALOGE("%s", texts::kPathNotCorrect);
        stats::noteRefusal(context.refusals, context.caller.uid, stats::RefusalReason::kConfinement,
                           texts::kPathRefusedText);
        return -1;
    }
    if (refuseReservedName(context, callerPath)) return -1;
    if (!create) {
        // Entries the file system refuses to let go are no failure of the
        // call; a removal cut short by the service's own limits is.
        return removeTree(context.usage, confined).isOk() ? 0 : -1;
    }

    const Status made = makeDirectory(context.usage, confined);
    if (made.error() == EEXIST) {
        ALOGD("%s%.*s%s", kVendorDataRoot, logLength(confined.seen()), confined.seen().data(),
              texts::kPathAlreadyExists);
        return 0;
    }
    return made.isOk() ? 0 : -1;
}

}  // namespace vendor::tevo::hardware::zylvndhal::storage
