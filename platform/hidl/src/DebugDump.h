// Runs a served object's debug() into memory and hands the dump to the
// caller's fds without blocking, so a caller that does not read cannot hold
// a transport thread. Thread-safe.
#ifndef HIDL_SRC_DEBUGDUMP_H
#define HIDL_SRC_DEBUGDUMP_H

#include <hidl/HidlSupport.h>
#include <hidl/Status.h>

#include <functional>

namespace android::hardware::details {

/** Writes a dump into the fds of the handle it is given. */
using DumpInto = std::function<Return<void>(const hidl_handle& fd)>;

/**
 * Calls dump with a handle of memory files in place of client's fds, then
 * writes what it wrote to the matching fds of client: at once what goes
 * without blocking, the rest from the dump writer (DumpWriter.h) until the
 * deadline (DebugDeadline.h) counted from now. A handle without fds goes to
 * dump unchanged, to refuse.
 * @return what dump returned; a failed status when no memory file can be made
 */
Return<void> dumpThroughMemory(const hidl_handle& client, const DumpInto& dump);

}  // namespace android::hardware::details

#endif  // HIDL_SRC_DEBUGDUMP_H
