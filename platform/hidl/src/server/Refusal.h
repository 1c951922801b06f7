// What a connection beyond a limit is told: the one frame it gets before it
// is closed, so that its client can tell a refusal from a dead service, and
// the texts of that frame and of the service's log line.
//
// Thread-safe: functions of their arguments.
#ifndef HIDL_SERVER_REFUSAL_H
#define HIDL_SERVER_REFUSAL_H

#include <hidl/TransportLimits.h>

#include <cstddef>
#include <string>

#include "ConnectionTable.h"

namespace android::hardware::details {

struct RefusalText {
    /** Why, for the service's log line. */
    std::string reason;
    /** The limit, as the refused client is told it. */
    std::string told;
};

/**
 * The texts of a refusal by admission (not kAdmitted).
 * @param open the connections open that the refusing limit counts
 */
RefusalText refusalText(ConnectionTable::Admission admission, const ServerLimits& limits,
                        size_t open);

/** The texts of a refusal because the peer's uid opens connections faster than its share. */
RefusalText rateRefusalText(const ServerLimits& limits);

/**
 * Sends a kRefusalCode frame carrying text (its first kMaxRefusalTextBytes)
 * if the socket takes it whole at once; never waits, and a socket that does
 * not take it is left to be closed all the same.
 */
void sendRefusal(int socket, const std::string& text);

}  // namespace android::hardware::details

#endif  // HIDL_SERVER_REFUSAL_H
