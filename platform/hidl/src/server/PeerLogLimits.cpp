/*
 * Builds the process's one set of log limits, each pairing a summary text with the function that
 * writes its lines as error, warning or info; flush() then goes through the whole set.
 */
#include "PeerLogLimits.h"

#include <log/log.h>
#include <posix/NoDestructor.h>

namespace android::hardware::details {

namespace {

// The line is an argument to "%s", so a percent sign in it is printed, not read as a format.
void errorLine(const char* line) {
    ALOGE("%s", line);
}
void warningLine(const char* line) {
    ALOGW("%s", line);
}
void infoLine(const char* line) {
    ALOGI("%s", line);
}

}  // namespace

PeerLogLimits::PeerLogLimits()
    : malformed("closing connections for what their peers sent", errorLine),
      late("closing connections of late or slow peers", warningLine),
      refused("refusing connections", warningLine),
      acceptFailed("accept failed", errorLine),
      leftEarly("clients left before their replies", infoLine) {}

PeerLogLimits& PeerLogLimits::get() {
    // Built on the first call; C++ makes threads that arrive meanwhile wait for it.
    static zylvndhal::posix::NoDestructor<PeerLogLimits> limits;
    return *limits;
}

void PeerLogLimits::flush() {
    malformed.flush();
    late.flush();
    refused.flush();
    acceptFailed.flush();
    leftEarly.flush();
}

}  // namespace android::hardware::details
