// The one frame a connection beyond a limit gets before it is closed, so
// that its client can tell a refusal from a dead service.
//
// Thread-safe: a function of its arguments.
#ifndef HIDL_SERVER_REFUSAL_H
#define HIDL_SERVER_REFUSAL_H

#include <string>

namespace android::hardware::details {

/**
 * Sends a kRefusalCode frame carrying text (its first kMaxRefusalTextBytes)
 * if the socket takes it whole at once; never waits, and a socket that does
 * not take it is left to be closed all the same.
 */
void sendRefusal(int socket, const std::string& text);

}  // namespace android::hardware::details

#endif  // HIDL_SERVER_REFUSAL_H
