/*
 * Words a refusal twice, with the count or rate behind it for the log and with the limit for the
 * client, and sends the client's text as one frame in a single attempt. No result of that attempt
 * is returned, so a caller cannot tell whether the client got it.
 */
#include "Refusal.h"

#include <hidl/transport/Wire.h>
#include <sys/socket.h>

#include <algorithm>

namespace android::hardware::details {

namespace {

// "1 connection", "64 connections".
std::string connections(size_t count) {
    return std::to_string(count) + (count == 1 ? " connection" : " connections");
}

}  // namespace

RefusalText refusalText(ConnectionTable::Admission admission, const ServerLimits& limits,
                        size_t open) {
    switch (admission) {
        // Nothing to tell: leaves the switch for the empty texts at the end.
        case ConnectionTable::Admission::kAdmitted:
            break;
        case ConnectionTable::Admission::kOverTotal:
            // With 64 open and a limit of 64, the log reads "64 connections are open, the limit"
            // and the client is told "64 connections in all".
            return {connections(open) + (open == 1 ? " is" : " are") + " open, the limit",
                    connections(limits.maxConnections) + " in all"};
        case ConnectionTable::Admission::kOverUser:
            return {"that user has " + connections(open) + " open, the limit per user",
                    connections(limits.maxConnectionsPerUid) + " from this user"};
        case ConnectionTable::Admission::kOverProcess:
            return {"that process has " + connections(open) + " open, the limit per process",
                    connections(limits.maxConnectionsPerProcess) + " from this process"};
    }
    return {};
}

RefusalText rateRefusalText(const ServerLimits& limits) {
    const size_t perSecond = limits.connectionsPerUidPerSecond;
    const std::string rate = std::to_string(perSecond) +
                             (perSecond == 1 ? " new connection" : " new connections") +
                             " a second";
    // For 20 a second and a burst of 50, the log gets "20 new connections a second (50 at once)";
    // the client is told the rate without the burst.
    return {"that user opens more than " + rate + " (" +
                    std::to_string(limits.connectionBurstPerUid) + " at once), its share",
            rate + " from this user"};
}

void sendRefusal(int socket, const std::string& text) {
    FrameHeader header;
    header.code = kRefusalCode;
    // The header's size and the second part's length are this same value, so a text cut at the
    // limit still makes a well-formed frame. The cut counts bytes, not characters.
    header.payloadSize = static_cast<uint32_t>(std::min<size_t>(text.size(), kMaxRefusalTextBytes));
    iovec parts[2] = {{&header, sizeof(header)},
                      {const_cast<char*>(text.data()), header.payloadSize}};
    msghdr message = {};
    message.msg_iov = parts;
    message.msg_iovlen = 2;
    // A fresh connection's buffer takes a frame this small whole; a peer
    // that filled it already learns nothing, and is closed as ever.
    (void)sendmsg(socket, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
}

}  // namespace android::hardware::details
