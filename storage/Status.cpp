/*
 * Turns a storage outcome into text: the words for the step, a colon and the strerror() text of
 * its errno value, or plain "ok".
 */
#include "Status.h"

#include <cstring>

namespace vendor::tevo::hardware::zylvndhal::storage {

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
    }
    // Reached only by a value outside the enumerators. The switch has no default label, so a
    // compiler that warns about unhandled enumerators can point at a new one.
    return "unknown";
}

std::string Status::toString() const {
    if (isOk()) return "ok";
    return std::string(describe(mDoing)) + ": " + std::strerror(mError);
}

}  // namespace vendor::tevo::hardware::zylvndhal::storage
