// The outcome of a storage step: ok, or a failure that says what the step
// was doing, the errno value of the system call that failed and why the
// dropbox refused the caller (the reason the service counts and names). It
// is made right at the call, so the errno it carries is the one that call
// set. A failure is a failure whatever errno it carries: one that was given
// none (0) carries EIO.
//
// Thread-safety: a value; copies are independent.
#ifndef ZYLVNDHAL_STORAGE_STATUS_H
#define ZYLVNDHAL_STORAGE_STATUS_H

#include <cerrno>
#include <string>

namespace vendor::tevo::hardware::zylvndhal::storage {

/** Why the dropbox refused a caller; kNone while nothing was refused. */
enum class Refusal {
    kNone,
    /** The quota of all clients together has no room left for it. */
    kQuota,
    /** The caller's own share of the quota has no room left for it. */
    kShare,
    /** The free space the file system keeps would be crossed. */
    kReserve,
    /** The file system itself is full (ENOSPC, EDQUOT). */
    kNoSpace,
    /** The path leaves the root, or cannot be had below it. */
    kConfinement,
    /** The path names one of the service's own hidden names. */
    kReservedName,
    /** Any other failure of the file system. */
    kIoError,
};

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
        kAdmitting,      // asking the dropbox's limits for room
        kConfining,      // taking the caller's path apart below the root
        kMakingDirectory,
        kRemoving,   // removing a tree or an entry
        kAttaching,  // holding the process that attaches the queue
        kMarking,    // setting the service's mark on an entry
    };

    Status() = default;
    static Status ok() { return Status(); }
    /** A failure of doing, with errno as the call that failed left it. */
    static Status fromErrno(Doing doing) { return failure(doing, errno); }
    /** A failure of doing with error (EIO when 0); its reason follows from error. */
    static Status failure(Doing doing, int error);
    /** A failure of doing for reason, with error (EIO when 0). */
    static Status refused(Refusal reason, Doing doing, int error);

    bool isOk() const { return !mFailed; }
    explicit operator bool() const { return isOk(); }
    /** The errno value; 0 when ok, never 0 otherwise. */
    int error() const { return mError; }
    Doing doing() const { return mDoing; }
    /** Why the caller was refused; kNone when ok. */
    Refusal refusal() const { return mRefusal; }
    /** "writing: No space left on device", or "ok". */
    std::string toString() const;

  private:
    Status(Doing doing, int error, Refusal reason)
        : mFailed(true), mDoing(doing), mError(error), mRefusal(reason) {}

    bool mFailed = false;
    Doing mDoing = Doing::kNothing;
    int mError = 0;
    Refusal mRefusal = Refusal::kNone;
};

/** The step's name as toString() shows it. */
const char* describe(Status::Doing doing);
/** The reason's name as the service's figures show it: "quota", "io_error", ... */
const char* describe(Refusal reason);
/** The reason a failure with errno value error has when no limit refused it. */
Refusal refusalOf(int error);

}  // namespace vendor::tevo::hardware::zylvndhal::storage

#endif  // ZYLVNDHAL_STORAGE_STATUS_H
