#include "ConnectionPhase.h"

#include <log/log.h>

namespace android::hardware::details {

bool ConnectionPhase::allowed(Phase from, Phase to) {
    switch (from) {
        case Phase::kWatched:
            return to == Phase::kReceive;
        case Phase::kReceive:
        case Phase::kLinger:
            return to == Phase::kServe || to == Phase::kWatched || to == Phase::kParked;
        case Phase::kServe:
            return to == Phase::kReceive || to == Phase::kLinger || to == Phase::kAwaitReply;
        case Phase::kAwaitReply:
            return to == Phase::kReceive;
        case Phase::kParked:
            return to == Phase::kWatched;
    }
    return false;
}

void ConnectionPhase::moveTo(Phase next) {
    // A move the list does not know would let two threads have one connection.
    LOG_ALWAYS_FATAL_IF(!allowed(mPhase, next), "connection moved from phase %d to %d",
                        static_cast<int>(mPhase), static_cast<int>(next));
    mPhase = next;
}

}  // namespace android::hardware::details
