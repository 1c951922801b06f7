// The FUSE side: every call passes through to a backing directory and is
// logged (CallLog.h) with what a cut needs to know of it.
#ifndef ZYL_FORGETFS_FORGETFS_H
#define ZYL_FORGETFS_FORGETFS_H

#include <string>
#include <vector>

namespace forgetfs {

/** Name of a lookup at the mount's root that logs "mark NAME" and finds nothing. */
inline constexpr char kMarkPrefix[] = ".forgetfs-mark-";

/**
 * Logs the tree under backing as it stands (all of it durable), then serves
 * backing at mountPoint until it is unmounted. fuseOptions go to libfuse.
 * @return the process's exit code
 */
int serve(const std::string& backing, const std::string& mountPoint, const std::string& logPath,
          const std::vector<std::string>& fuseOptions);

}  // namespace forgetfs

#endif  // ZYL_FORGETFS_FORGETFS_H
