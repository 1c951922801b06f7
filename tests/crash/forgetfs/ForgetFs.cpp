// Serves a FUSE mount that passes each call on to a backing directory and records it in a log from
// which DurableModel can rebuild any cut. Calls that change names, bytes or modes are logged after
// they succeed, so the model does not replay one that failed; lookups and reads are logged
// beforehand. Sync calls are logged and do nothing else. The callbacks share gBacking and gLog,
// which serve sets, along with the log of the initial tree, before it enters the FUSE loop.
#define FUSE_USE_VERSION 31
#include "ForgetFs.h"

#include <android-base/unique_fd.h>
#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "CallLog.h"

namespace forgetfs {

namespace {

// One thread serves (fuse -s), so the log's order is the order of the calls.
int gBacking = -1;
// The callbacks use it without a null check, so it must be set before fuse_main runs.
std::unique_ptr<CallLog> gLog;

// The model parses this text with base 8: mode 0755 is written as "755".
std::string octal(mode_t mode) {
    char text[16];
    snprintf(text, sizeof(text), "%o", static_cast<unsigned>(mode));
    return text;
}

// A FUSE path ("/a/b") as a path relative to the backing directory.
const char* rel(const char* path) {
    // The leading slash has to go: given an absolute path, the *at calls ignore gBacking and would
    // act on the host's own tree.
    return path[1] == '\0' ? "." : path + 1;
}

// "/a/b" has its last slash at 2 and gives "a"; "/a" has it at 0 and gives ".", the backing root.
std::string parentOf(const char* path) {
    const std::string_view p(path);
    const size_t slash = p.rfind('/');
    return slash == 0 ? std::string(".") : std::string(p.substr(1, slash - 1));
}

// Encoded for the log, so the result must not be passed to a system call.
std::string nameOf(const char* path) {
    const std::string_view p(path);
    return encode(p.substr(p.rfind('/') + 1));
}

// Does not follow a symlink, so a link reports its own number. "?" keeps the line's field count
// when the lookup fails.
std::string inodeAt(const std::string& relPath) {
    struct stat st = {};
    if (fstatat(gBacking, relPath.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return "?";
    return std::to_string(st.st_ino);
}

// Goes by descriptor, which still finds the inode after its file was renamed or unlinked.
std::string inodeOf(int fd) {
    struct stat st = {};
    if (fstat(fd, &st) != 0) return "?";
    return std::to_string(st.st_ino);
}

std::string parentInode(const char* path) {
    return inodeAt(parentOf(path));
}

// With nullpath_ok set, libfuse may pass no path to calls that carry a handle; "-" then fills the
// field.
std::string pathField(const char* path) {
    return path == nullptr ? std::string("-") : encode(path);
}

// Wrap the system call directly: anything that runs in between could change errno before it is
// read here.
int result(int rc) {
    return rc < 0 ? -errno : rc;
}

void* fsInit(struct fuse_conn_info* conn, struct fuse_config* cfg) {
    // The backing file system's inode numbers name inodes in the log.
    cfg->use_ino = 1;
    // Callbacks with a handle must therefore cope with a null path: they work on fi->fh and at
    // most log the path through pathField.
    cfg->nullpath_ok = 1;
    // An unlinked file that is still open must not take a hidden name.
    cfg->hard_remove = 1;
    // Every lookup reaches the log, marks included.
    cfg->entry_timeout = 0;
    cfg->attr_timeout = 0;
    cfg->negative_timeout = 0;
    // With a writeback cache the kernel could hold writes back and merge them, and the log would
    // no longer show them when and as the process made them.
    conn->want &= ~FUSE_CAP_WRITEBACK_CACHE;
    return nullptr;
}

// Doubles as the way to put a mark in the log: looking up a name in the mount's root that starts
// with kMarkPrefix records the rest of the name and reports that no such file exists. Other
// lookups go to the backing directory.
int fsGetattr(const char* path, struct stat* st, struct fuse_file_info* fi) {
    if (path != nullptr && std::strncmp(path + 1, kMarkPrefix, sizeof(kMarkPrefix) - 1) == 0 &&
        std::strchr(path + 1, '/') == nullptr) {
        // sizeof counts the terminating NUL, which makes up for the leading slash. With a prefix
        // of 5 characters sizeof is 6, and path + 6 is just past the slash and the prefix.
        gLog->call("mark", {encode(path + sizeof(kMarkPrefix))});
        return -ENOENT;
    }
    gLog->call("getattr", {pathField(path)});
    if (fi != nullptr) return result(fstat(static_cast<int>(fi->fh), st));
    return result(fstatat(gBacking, rel(path), st, AT_SYMLINK_NOFOLLOW));
}

int fsAccess(const char* path, int mask) {
    gLog->call("access", {pathField(path)});
    return result(faccessat(gBacking, rel(path), mask, AT_SYMLINK_NOFOLLOW));
}

int fsReadlink(const char* path, char* buf, size_t size) {
    gLog->call("readlink", {pathField(path)});
    // readlinkat does not terminate its result, and libfuse expects a string, so one byte is kept
    // for the NUL. A longer target is cut short.
    const ssize_t n = readlinkat(gBacking, rel(path), buf, size - 1);
    if (n < 0) return -errno;
    buf[n] = '\0';
    return 0;
}

// A directory's handle is its descriptor, as a file's is: calls that take
// a handle need not tell the two apart.
int fsOpendir(const char* path, struct fuse_file_info* fi) {
    gLog->call("opendir", {pathField(path)});
    const int fd = openat(gBacking, rel(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -errno;
    fi->fh = static_cast<uint64_t>(fd);
    return 0;
}

int fsReaddir(const char* path, void* buf, fuse_fill_dir_t filler, off_t, struct fuse_file_info* fi,
              enum fuse_readdir_flags) {
    gLog->call("readdir", {pathField(path)});
    // closedir closes the descriptor it was given, while the handle must last until fsReleasedir,
    // so the listing works on a duplicate.
    const int fd = dup(static_cast<int>(fi->fh));
    if (fd < 0) return -errno;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(fdopendir(fd), closedir);
    if (dir == nullptr) {
        const int error = errno;
        close(fd);
        return -error;
    }
    // The duplicate shares its read position with the handle; without this, a second listing
    // through the same handle would start at the end and come out empty.
    rewinddir(dir.get());
    // Offset 0 for every entry: libfuse keeps the whole listing.
    while (const struct dirent* entry = readdir(dir.get())) {
        // Only inode number and type are filled in, as readdir supplies no more.
        struct stat st = {};
        st.st_ino = entry->d_ino;
        st.st_mode = static_cast<mode_t>(DTTOIF(entry->d_type));
        if (filler(buf, entry->d_name, &st, 0, static_cast<fuse_fill_dir_flags>(0)) != 0) break;
    }
    return 0;
}

int fsReleasedir(const char* path, struct fuse_file_info* fi) {
    gLog->call("releasedir", {pathField(path)});
    close(static_cast<int>(fi->fh));
    return 0;
}

int fsFsyncdir(const char* path, int datasync, struct fuse_file_info* fi) {
    (void)datasync;
    (void)path;
    // The model looks only at entries here, so datasync makes no difference.
    gLog->call("fsyncdir", {inodeOf(static_cast<int>(fi->fh))});
    return 0;
}

int fsMknod(const char* path, mode_t mode, dev_t rdev) {
    if (mknodat(gBacking, rel(path), mode, rdev) != 0) return -errno;
    // A regular file made through mknod is logged as create, so that the model gives it content to
    // keep. The inode number can be read only now that the file exists.
    gLog->call(S_ISREG(mode) ? "create" : "mknod",
               {parentInode(path), nameOf(path), inodeAt(rel(path)), octal(mode)});
    return 0;
}

int fsMkdir(const char* path, mode_t mode) {
    if (mkdirat(gBacking, rel(path), mode) != 0) return -errno;
    // The mode is read back because the directory's real one can differ from the request, for
    // example through the umask.
    struct stat st = {};
    fstatat(gBacking, rel(path), &st, AT_SYMLINK_NOFOLLOW);
    gLog->call("mkdir", {parentInode(path), nameOf(path), std::to_string(st.st_ino),
                         octal(st.st_mode & 07777)});
    return 0;
}

int fsUnlink(const char* path) {
    const std::string parent = parentInode(path);
    if (unlinkat(gBacking, rel(path), 0) != 0) return -errno;
    // The removed inode is not logged; the model finds the entry by parent and name.
    gLog->call("unlink", {parent, nameOf(path)});
    return 0;
}

int fsRmdir(const char* path) {
    const std::string parent = parentInode(path);
    if (unlinkat(gBacking, rel(path), AT_REMOVEDIR) != 0) return -errno;
    gLog->call("rmdir", {parent, nameOf(path)});
    return 0;
}

int fsSymlink(const char* target, const char* path) {
    if (symlinkat(target, gBacking, rel(path)) != 0) return -errno;
    // The last field is the target, where the other creating calls carry a mode.
    gLog->call("symlink", {parentInode(path), nameOf(path), inodeAt(rel(path)), encode(target)});
    return 0;
}

int fsRename(const char* from, const char* to, unsigned int flags) {
    const std::string fromParent = parentInode(from);
    const std::string toParent = parentInode(to);
    // Called by number with the flags passed through, so an exchange or a no-replace rename
    // behaves as requested. The flags go into the log because the model has to treat an exchange
    // differently.
    if (syscall(SYS_renameat2, gBacking, rel(from), gBacking, rel(to), flags) != 0) return -errno;
    gLog->call("rename", {fromParent, nameOf(from), toParent, nameOf(to), std::to_string(flags)});
    return 0;
}

int fsLink(const char* from, const char* to) {
    if (linkat(gBacking, rel(from), gBacking, rel(to), 0) != 0) return -errno;
    // The inode comes first here, unlike in the creating calls. It is read at the new name, which
    // shares it with the old one.
    gLog->call("link", {inodeAt(rel(to)), parentInode(to), nameOf(to)});
    return 0;
}

int fsChmod(const char* path, mode_t mode, struct fuse_file_info* fi) {
    const int rc = fi != nullptr ? fchmod(static_cast<int>(fi->fh), mode)
                                 : fchmodat(gBacking, rel(path), mode, 0);
    if (rc != 0) return -errno;
    gLog->call("chmod", {fi != nullptr ? inodeOf(static_cast<int>(fi->fh)) : inodeAt(rel(path)),
                         octal(mode & 07777)});
    return 0;
}

int fsChown(const char* path, uid_t uid, gid_t gid, struct fuse_file_info* fi) {
    gLog->call("chown", {pathField(path)});
    if (fi != nullptr) return result(fchown(static_cast<int>(fi->fh), uid, gid));
    return result(fchownat(gBacking, rel(path), uid, gid, AT_SYMLINK_NOFOLLOW));
}

// Works on the open handle if there is one, else on a descriptor opened for this call. The inode
// is taken from the same descriptor, so the log names exactly the file that was resized.
int fsTruncate(const char* path, off_t size, struct fuse_file_info* fi) {
    std::string inode;
    if (fi != nullptr) {
        if (ftruncate(static_cast<int>(fi->fh), size) != 0) return -errno;
        inode = inodeOf(static_cast<int>(fi->fh));
    } else {
        android::base::unique_fd fd(openat(gBacking, rel(path), O_WRONLY | O_CLOEXEC));
        if (!fd.ok() || ftruncate(fd.get(), size) != 0) return -errno;
        inode = inodeOf(fd.get());
    }
    gLog->call("truncate", {inode, std::to_string(size)});
    return 0;
}

int fsUtimens(const char* path, const struct timespec ts[2], struct fuse_file_info* fi) {
    gLog->call("utimens", {pathField(path)});
    if (fi != nullptr) return result(futimens(static_cast<int>(fi->fh), ts));
    return result(utimensat(gBacking, rel(path), ts, AT_SYMLINK_NOFOLLOW));
}

int fsCreate(const char* path, mode_t mode, struct fuse_file_info* fi) {
    const int fd = openat(gBacking, rel(path), fi->flags | O_CREAT | O_CLOEXEC, mode);
    if (fd < 0) return -errno;
    fi->fh = static_cast<uint64_t>(fd);
    // The number comes from the new descriptor, so the file need not be looked up again by name.
    gLog->call("create", {parentInode(path), nameOf(path), inodeOf(fd), octal(mode & 07777)});
    return 0;
}

int fsOpen(const char* path, struct fuse_file_info* fi) {
    // Creation arrives through fsCreate, and openat with O_CREAT would need a mode, so the flag is
    // dropped.
    const int fd = openat(gBacking, rel(path), (fi->flags & ~O_CREAT) | O_CLOEXEC);
    if (fd < 0) return -errno;
    fi->fh = static_cast<uint64_t>(fd);
    gLog->call("open", {pathField(path)});
    // openat has already emptied the file, and the model ignores "open", so the loss of the bytes
    // needs a line of its own.
    if ((fi->flags & O_TRUNC) != 0) gLog->call("truncate", {inodeOf(fd), "0"});
    return 0;
}

int fsRead(const char* path, char* buf, size_t size, off_t offset, struct fuse_file_info* fi) {
    (void)path;
    const int fd = static_cast<int>(fi->fh);
    gLog->call("read", {inodeOf(fd), std::to_string(offset), std::to_string(size)});
    const ssize_t n = pread(fd, buf, size, offset);
    return n < 0 ? -errno : static_cast<int>(n);
}

int fsWrite(const char* path, const char* buf, size_t size, off_t offset,
            struct fuse_file_info* fi) {
    (void)path;
    const int fd = static_cast<int>(fi->fh);
    const ssize_t n = pwrite(fd, buf, size, offset);
    if (n < 0) return -errno;
    // Logs the n bytes that were stored, not the size asked for: if 4 of 10 bytes were written,
    // the model must gain 4.
    gLog->call("write", {inodeOf(fd), std::to_string(offset),
                         encode(std::string_view(buf, static_cast<size_t>(n)))});
    return static_cast<int>(n);
}

int fsStatfs(const char* path, struct statvfs* st) {
    gLog->call("statfs", {pathField(path)});
    return result(fstatvfs(gBacking, st));
}

// Arrives when a descriptor is closed. It is logged as a point for a cut and makes nothing
// durable, as close does not either.
int fsFlush(const char* path, struct fuse_file_info*) {
    gLog->call("flush", {pathField(path)});
    return 0;
}

int fsRelease(const char* path, struct fuse_file_info* fi) {
    gLog->call("release", {pathField(path)});
    close(static_cast<int>(fi->fh));
    return 0;
}

// Nothing reaches the backing device: what is durable is what the log says.
int fsFsync(const char* path, int datasync, struct fuse_file_info* fi) {
    (void)path;
    gLog->call(datasync != 0 ? "fdatasync" : "fsync", {inodeOf(static_cast<int>(fi->fh))});
    return 0;
}

off_t fsLseek(const char* path, off_t off, int whence, struct fuse_file_info* fi) {
    gLog->call("lseek", {pathField(path)});
    const off_t at = lseek(static_cast<int>(fi->fh), off, whence);
    // Not passed through result, whose int would cut off large offsets.
    return at < 0 ? -errno : at;
}

// Assigned by name, so the order of the struct's members does not matter. Members not set stay
// null, and libfuse deals with those calls itself.
fuse_operations makeOperations() {
    fuse_operations ops = {};
    ops.init = fsInit;
    ops.getattr = fsGetattr;
    ops.access = fsAccess;
    ops.readlink = fsReadlink;
    ops.opendir = fsOpendir;
    ops.readdir = fsReaddir;
    ops.releasedir = fsReleasedir;
    ops.fsyncdir = fsFsyncdir;
    ops.mknod = fsMknod;
    ops.mkdir = fsMkdir;
    ops.unlink = fsUnlink;
    ops.rmdir = fsRmdir;
    ops.symlink = fsSymlink;
    ops.rename = fsRename;
    ops.link = fsLink;
    ops.chmod = fsChmod;
    ops.chown = fsChown;
    ops.truncate = fsTruncate;
    ops.utimens = fsUtimens;
    ops.create = fsCreate;
    ops.open = fsOpen;
    ops.read = fsRead;
    ops.write = fsWrite;
    ops.statfs = fsStatfs;
    ops.flush = fsFlush;
    ops.release = fsRelease;
    ops.fsync = fsFsync;
    ops.lseek = fsLseek;
    return ops;
}

// Appends to bytes, so the caller passes an empty string. On false, part of the file may already
// have been added.
bool readWhole(int dirFd, const char* name, std::string* bytes) {
    android::base::unique_fd fd(openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.ok()) return false;
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd.get(), buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        bytes->append(buffer, static_cast<size_t>(n));
    }
}

// Logs the tree below dirFd, whose inode is inode, as durable.
bool logInitialTree(int dirFd, const std::string& inode) {
    // The duplicate is for closedir to close. dirFd is still needed by the calls below, and at the
    // top level it is gBacking itself.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(fdopendir(dup(dirFd)), closedir);
    if (dir == nullptr) return false;
    while (const struct dirent* entry = readdir(dir.get())) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        struct stat st = {};
        if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
        const std::string ino = std::to_string(st.st_ino);
        if (S_ISDIR(st.st_mode)) {
            // Logged before descending, because the model must know a directory before it meets
            // the entries inside.
            gLog->initial("init-dir", {inode, encode(name), ino, octal(st.st_mode & 07777)});
            android::base::unique_fd sub(
                    openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!sub.ok() || !logInitialTree(sub.get(), ino)) return false;
        } else if (S_ISLNK(st.st_mode)) {
            char target[4096];
            const ssize_t n = readlinkat(dirFd, name, target, sizeof(target));
            if (n < 0) return false;
            gLog->initial("init-symlink",
                          {inode, encode(name), ino,
                           encode(std::string_view(target, static_cast<size_t>(n)))});
        } else if (S_ISREG(st.st_mode)) {
            std::string bytes;
            if (!readWhole(dirFd, name, &bytes)) return false;
            // A file with several names is logged once per name with the same inode number, which
            // the model takes as a hard link. Entries of other types, such as sockets, get no
            // line.
            gLog->initial("init-file",
                          {inode, encode(name), ino, octal(st.st_mode & 07777), encode(bytes)});
        }
    }
    return true;
}

}  // namespace

// Blocks until the file system is unmounted. Returns 1 when the setup fails, otherwise what
// fuse_main returns.
int serve(const std::string& backing, const std::string& mountPoint, const std::string& logPath,
          const std::vector<std::string>& fuseOptions) {
    // Opened before mounting, so it keeps reaching the backing directory even if the mount comes
    // to cover it.
    gBacking = open(backing.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (gBacking < 0) {
        fprintf(stderr, "forgetfs: cannot open %s: %s\n", backing.c_str(), strerror(errno));
        return 1;
    }
    FILE* log = fopen(logPath.c_str(), "we");
    if (log == nullptr) {
        fprintf(stderr, "forgetfs: cannot write %s: %s\n", logPath.c_str(), strerror(errno));
        return 1;
    }
    gLog = std::make_unique<CallLog>(log);
    const std::string root = inodeAt(".");
    gLog->initial("init-root", {root});
    // Must finish before fuse_main, so that the lines numbered 0 precede the first served call.
    if (!logInitialTree(gBacking, root)) {
        fprintf(stderr, "forgetfs: cannot read the tree under %s\n", backing.c_str());
        return 1;
    }
    // -f keeps the process in the foreground, so fuse_main returns here after the unmount; -s
    // gives the single thread that the log's order depends on.
    std::vector<std::string> args = {"zylvndhal-forgetfs", "-f", "-s"};
    for (const std::string& option : fuseOptions) {
        args.push_back("-o");
        args.push_back(option);
    }
    args.push_back(mountPoint);
    std::vector<char*> argv;
    // These pointers lead into the strings of args, which must not change or grow from here on.
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const fuse_operations ops = makeOperations();
    // The count leaves out the closing null pointer.
    const int rc = fuse_main(static_cast<int>(argv.size() - 1), argv.data(), &ops, nullptr);
    fclose(log);
    return rc;
}

}  // namespace forgetfs
