// The outcome of a storage step: ok, or the errno value of the system call
// that failed and what the step was doing. It is made right at the call, so
// the errno it carries is the one that call set.
//
// Thread-safety: a value; copies are independent.
#ifndef ZYLVNDHAL_STORAGE_STATUS_H
#define ZYLVNDHAL_STORAGE_STATUS_H

#include <cerrno>
#include <string>

namespace vendor::tevo::hardware::zylvndhal::storage {

class Status {
  public:
    /** What a step was doing when it failed. */
    enum class Doing {
        kNothing,
        kResolving,      // finding the entry's directory below the root
        kChecking,       // looking at what stands at the target
        kCreating,       // making the new file
        kWriting,        // writing the new file's bytes
        kSyncing,        // syncing the new file
        kPlacing,        // linking or renaming the new file into the target's place
        kSyncingParent,  // syncing the directory that holds the target
    };

    Status() = default;
    static Status ok() { return Status(); }
    /** A failure of doing, with errno as the call that failed left it. */
    static Status fromErrno(Doing doing) { return Status(doing, errno); }
    static Status failure(Doing doing, int error) { return Status(doing, error); }

    bool isOk() const { return mError == 0; }
    /** The errno value; 0 when ok. */
    int error() const { return mError; }
    Doing doing() const { return mDoing; }
    /** "writing: No space left on device", or "ok". */
    std::string toString() const;

  private:
    Status(Doing doing, int error) : mDoing(doing), mError(error) {}

    Doing mDoing = Doing::kNothing;
    int mError = 0;
};

/** The step's name as toString() shows it. */
const char* describe(Status::Doing doing);

}  // namespace vendor::tevo::hardware::zylvndhal::storage

#endif  // ZYLVNDHAL_STORAGE_STATUS_H
