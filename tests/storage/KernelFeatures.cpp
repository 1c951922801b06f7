#include "KernelFeatures.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/syscall.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>

namespace {

std::atomic<bool> gNoOpenat2{false};
std::atomic<bool> gNoTmpfile{false};
std::atomic<bool> gNoEmptyPathLink{false};

template <typename Fn>
Fn next(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// Forwards every argument a system call can take: the C library reads six
// whatever the number, as the kernel does.
extern "C" long syscall(long number, ...) {
    va_list list;
    va_start(list, number);
    long a[6];
    for (long& arg : a) arg = va_arg(list, long);
    va_end(list);
    if (number == SYS_openat2 && gNoOpenat2.load()) {
        errno = ENOSYS;
        return -1;
    }
    static auto real = next<long (*)(long, ...)>("syscall");
    return real(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

extern "C" int openat(int dirFd, const char* path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list list;
        va_start(list, flags);
        mode = static_cast<mode_t>(va_arg(list, int));
        va_end(list);
    }
    if ((flags & O_TMPFILE) == O_TMPFILE && gNoTmpfile.load()) {
        errno = EOPNOTSUPP;
        return -1;
    }
    static auto real = next<int (*)(int, const char*, int, ...)>("openat");
    return real(dirFd, path, flags, mode);
}

namespace zyltest {

void setKernelFeatures(const KernelFeatures& features) {
    gNoOpenat2 = !features.openat2;
    gNoTmpfile = !features.tmpfile;
    gNoEmptyPathLink = !features.emptyPathLink;
}

bool refusesLink(int flags) {
    return (flags & AT_EMPTY_PATH) != 0 && gNoEmptyPathLink.load();
}

}  // namespace zyltest
