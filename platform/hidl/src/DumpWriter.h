// Finishes the debug() dumps whose readers did not take them at once: one
// thread of the process writes them as their readers make room, until each
// dump's deadline, so that no transport thread ever waits for a reader.
// The thread starts with the first dump that waits and is never stopped or
// joined: it runs detached until the process ends, on a writer that is
// never destroyed.
//
// Thread-safe.
#ifndef HIDL_SRC_DUMPWRITER_H
#define HIDL_SRC_DUMPWRITER_H

#include <string>

#include "DumpSink.h"

namespace android::hardware::details {

/** Dumps that may wait for their readers at once; one more is cut off at once. */
constexpr size_t kMaxWaitingDumps = 64;

/**
 * Writes the rest of sink until it is done, fails or reaches its deadline,
 * then closes the sink's fd; each of the last two is logged at warning.
 */
void finishDumpLater(DumpSink sink);

/** Logs that sink's reader did not take the whole dump. */
void warnDumpCutOff(const DumpSink& sink, const std::string& why);

/** Logs why sink's fd refused the dump. */
void warnDumpFailed(const DumpSink& sink);

}  // namespace android::hardware::details

#endif  // HIDL_SRC_DUMPWRITER_H
