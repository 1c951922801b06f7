// Records the calls that make a whole file lasting (fdatasync, fsync,
// linkat, renameat, renameat2) and makes a chosen one fail. The binary that
// links FileCallLog.cpp interposes those C library functions for every
// library it loads, so only one test binary may link it.
//
// Thread-safety: start and stop a record while no call of the service runs.
#ifndef ZYL_TESTS_STORAGE_FILECALLLOG_H
#define ZYL_TESTS_STORAGE_FILECALLLOG_H

#include <string>
#include <vector>

namespace zyltest {

enum class FileCall { kFdatasync, kFsync, kLink, kRename };

/** One recorded call; name is the new name a link or rename gave. */
struct RecordedCall {
    FileCall call;
    std::string name;
};

/** Starts recording from nothing; the call of kind failing (if set) answers error. */
void startFileCallLog();
void failFileCall(FileCall call, int error);
/** Stops recording and failing; the calls recorded in order. */
std::vector<RecordedCall> stopFileCallLog();

}  // namespace zyltest

#endif  // ZYL_TESTS_STORAGE_FILECALLLOG_H
