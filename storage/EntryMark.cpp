#include "EntryMark.h"

#include <limits.h>
#include <sys/xattr.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

namespace vendor::tevo::hardware::zylvndhal::storage {

namespace {

constexpr char kRemovalMark[] = "rm";
// "UID SIZE": two decimal numbers of at most 10 and 20 digits.
constexpr size_t kMarkCapacity = 40;

// An entry of an open directory as a path the attribute calls take; the
// last name is never followed.
std::string entryPath(int dirFd, const char* name) {
    return "/proc/self/fd/" + std::to_string(dirFd) + "/" + name;
}

// @return the value's length, or -1
ssize_t readMark(int dirFd, const char* name, char* value, size_t capacity) {
    return lgetxattr(entryPath(dirFd, name).c_str(), kEntryMarkName, value, capacity);
}

}  // namespace

Status markFile(int fd, const FileMark& mark) {
    char value[kMarkCapacity];
    const int length = std::snprintf(value, sizeof(value), "%u %" PRIu64,
                                     static_cast<unsigned>(mark.uid), mark.size);
    if (fsetxattr(fd, kEntryMarkName, value, static_cast<size_t>(length), 0) == 0) {
        return Status::ok();
    }
    return Status::fromErrno(Status::Doing::kMarking);
}

std::optional<FileMark> readFileMark(int dirFd, const char* name) {
    char value[kMarkCapacity + 1];
    const ssize_t length = readMark(dirFd, name, value, kMarkCapacity);
    if (length <= 0) return std::nullopt;
    value[length] = '\0';
    unsigned long long uid = 0;
    unsigned long long size = 0;
    int used = 0;
    if (std::sscanf(value, "%llu %llu%n", &uid, &size, &used) != 2 || used != length ||
        uid > UINT_MAX) {
        return std::nullopt;
    }
    return FileMark{static_cast<uid_t>(uid), size};
}

Status markRemovalDirectory(int dirFd, const char* name) {
    if (lsetxattr(entryPath(dirFd, name).c_str(), kEntryMarkName, kRemovalMark,
                  sizeof(kRemovalMark) - 1, 0) == 0) {
        return Status::ok();
    }
    return Status::fromErrno(Status::Doing::kMarking);
}

bool hasRemovalMark(int dirFd, const char* name) {
    char value[sizeof(kRemovalMark)];
    const ssize_t length = readMark(dirFd, name, value, sizeof(value));
    return length == static_cast<ssize_t>(sizeof(kRemovalMark) - 1) &&
           std::memcmp(value, kRemovalMark, sizeof(kRemovalMark) - 1) == 0;
}

}  // namespace vendor::tevo::hardware::zylvndhal::storage
