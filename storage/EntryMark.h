// The mark the service puts on what it makes in the dropbox, as a user
// extended attribute ("user.zylvndhal"): on every file it stores, the uid
// whose call stored it and the size stored ("UID SIZE"), set on the new file
// before it has any name; on a directory a removal moves up, "rm". The mark
// is how the service knows after a restart which uid holds a file, which of
// the entries under its hidden names are its own, and that a file changed
// behind its back (another size than stored). A file system without user
// extended attributes keeps no marks: its files are then held by no uid.
//
// Thread-safety: stateless.
#ifndef ZYLVNDHAL_STORAGE_ENTRYMARK_H
#define ZYLVNDHAL_STORAGE_ENTRYMARK_H

#include <sys/types.h>

#include <cstdint>
#include <optional>

#include "Status.h"

namespace vendor::tevo::hardware::zylvndhal::storage {

/** The attribute's name. */
inline constexpr char kEntryMarkName[] = "user.zylvndhal";

struct FileMark {
    uid_t uid = 0;
    uint64_t size = 0;
};

/** Marks the open file fd as stored by uid with size bytes. @return ok, or why not */
Status markFile(int fd, const FileMark& mark);

/** The mark of the file name in the directory dirFd; none when it has no valid one. */
std::optional<FileMark> readFileMark(int dirFd, const char* name);

/** Marks the directory name in dirFd as one a removal moved up. @return ok, or why not */
Status markRemovalDirectory(int dirFd, const char* name);

/** Whether the directory name in dirFd carries the removal's mark. */
bool hasRemovalMark(int dirFd, const char* name);

}  // namespace vendor::tevo::hardware::zylvndhal::storage

#endif  // ZYLVNDHAL_STORAGE_ENTRYMARK_H
