/*
 * Replaces a file as a whole by writing an unnamed one, giving it a temporary name and renaming
 * that over the target. Readers of the target see either the old or the new content, and a failure
 * before the link step leaves nothing in the directory. The root descriptor opened by the
 * constructor is the starting point for each write.
 */
#include "DirectWriter.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace zylvndhal::bench {

using android::base::unique_fd;

DirectWriter::DirectWriter(std::string root, std::string dirBelowRoot)
    : mRootPath(std::move(root)), mDir(std::move(dirBelowRoot)) {
    // A failed open is not reported here; it shows when write() resolves the directory from this
    // descriptor and returns false.
    mRoot.reset(open(mRootPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

bool DirectWriter::write(const char* name, const void* data, size_t size, bool synced) {
    // The service checks that the root is still the one it holds.
    struct stat root = {};
    if (stat(mRootPath.c_str(), &root) != 0) return false;
    struct open_how how = {};
    how.flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    // The path may not leave the root or pass through a symbolic link. RESOLVE_BENEATH also
    // refuses absolute paths, so mDir must not begin with a slash.
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    unique_fd dir(
            static_cast<int>(syscall(SYS_openat2, mRoot.get(), mDir.c_str(), &how, sizeof(how))));
    if (dir.get() < 0) return false;
    struct stat target = {};
    const bool replaces = fstatat(dir.get(), name, &target, AT_SYMLINK_NOFOLLOW) == 0;
    // A rename needs write permission on the directory only, so without this check a read-only
    // target would be replaced.
    if (replaces && faccessat(dir.get(), name, W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0) {
        return false;
    }
    unique_fd file(openat(dir.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    if (file.get() < 0) return false;
    // The new file takes over the old permission bits: a target with mode 0640 stays 0640,
    // whatever the umask made of 0666.
    if (replaces && fchmod(file.get(), target.st_mode & 0777) != 0) return false;
    const char* next = static_cast<const char*>(data);
    // A write may take fewer bytes than offered, so the loop goes on from where it stopped. Size 0
    // skips it and gives an empty file.
    for (size_t left = size; left > 0;) {
        const ssize_t written = ::write(file.get(), next, left);
        if (written <= 0) return false;
        next += written;
        left -= static_cast<size_t>(written);
    }
    // The data must reach the disk before the name does, or a crash could leave the name on a file
    // without its content.
    if (synced && fdatasync(file.get()) != 0) return false;
    // Named as the service names its new file: by the descriptor, through
    // /proc where the kernel keeps that link for CAP_DAC_READ_SEARCH.
    const char* temporary = ".direct-tmp";
    if (linkat(file.get(), "", dir.get(), temporary, AT_EMPTY_PATH) != 0) {
        if (errno != ENOENT && errno != EPERM) return false;
        char link[32];
        std::snprintf(link, sizeof(link), "/proc/self/fd/%d", file.get());
        if (linkat(AT_FDCWD, link, dir.get(), temporary, AT_SYMLINK_FOLLOW) != 0) return false;
    }
    // A link cannot replace an existing name, but a rename can, in one step; that is why the
    // temporary name is needed.
    if (renameat(dir.get(), temporary, dir.get(), name) != 0) return false;
    file.reset();
    // Syncing the directory makes the rename itself last through a crash.
    return !synced || fsync(dir.get()) == 0;
}

}  // namespace zylvndhal::bench
