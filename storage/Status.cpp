#include "Status.h"

#include <cstring>

namespace vendor::tevo::hardware::zylvndhal::storage {

namespace {

// A failure always names a cause: one the call did not say is an I/O error.
int failedError(int error) {
    return error != 0 ? error : EIO;
}

}  // namespace

Status Status::failure(Doing doing, int error) {
    const Refusal reason = doing == Doing::kConfining ? Refusal::kConfinement : refusalOf(error);
    return Status(doing, failedError(error), reason);
}

Status Status::refused(Refusal reason, Doing doing, int error) {
    return Status(doing, failedError(error), reason == Refusal::kNone ? refusalOf(error) : reason);
}

Refusal refusalOf(int error) {
    return error == ENOSPC || error == EDQUOT ? Refusal::kNoSpace : Refusal::kIoError;
}

const char* describe(Status::Doing doing) {
    switch (doing) {
        case Status::Doing::kNothing:
            return "nothing";
        case Status::Doing::kResolving:
            return "resolving the path";
        case Status::Doing::kChecking:
            return "checking the target";
        case Status::Doing::kCreating:
            return "creating the new file";
        case Status::Doing::kWriting:
            return "writing";
        case Status::Doing::kSyncing:
            return "syncing the new file";
        case Status::Doing::kPlacing:
            return "putting the new file in place";
        case Status::Doing::kSyncingParent:
            return "syncing the directory";
        case Status::Doing::kAdmitting:
            return "asking for room";
        case Status::Doing::kConfining:
            return "confining the path";
        case Status::Doing::kMakingDirectory:
            return "making the directory";
        case Status::Doing::kRemoving:
            return "removing";
        case Status::Doing::kAttaching:
            return "holding the attaching process";
        case Status::Doing::kMarking:
            return "marking the entry";
    }
    return "unknown";
}

const char* describe(Refusal reason) {
    switch (reason) {
        case Refusal::kNone:
            return "none";
        case Refusal::kQuota:
            return "quota";
        case Refusal::kShare:
            return "share";
        case Refusal::kReserve:
            return "reserve";
        case Refusal::kNoSpace:
            return "no_space";
        case Refusal::kConfinement:
            return "confinement";
        case Refusal::kReservedName:
            return "reserved_name";
        case Refusal::kIoError:
            return "io_error";
    }
    return "unknown";
}

std::string Status::toString() const {
    if (isOk()) return "ok";
    return std::string(describe(mDoing)) + ": " + std::strerror(mError);
}

}  // namespace vendor::tevo::hardware::zylvndhal::storage
