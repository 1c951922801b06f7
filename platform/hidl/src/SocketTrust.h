// What both ends of the transport ask of a socket: who is at its other end,
// and whether a socket directory's mode lets others swap the sockets in it.
//
// Thread-safety: functions of their arguments only.
#ifndef HIDL_SRC_SOCKETTRUST_H
#define HIDL_SRC_SOCKETTRUST_H

#include <hidl/SocketTransport.h>
#include <sys/stat.h>

#include <string>

namespace android::hardware::details {

/**
 * The process at the other end of the connected Unix socket fd, as the
 * kernel recorded it when the connection was made.
 * @return false (errno set) when the kernel does not say
 */
bool socketPeer(int fd, PeerCredentials* peer);

/** Whether group or others may write a directory of this mode (and so replace its sockets). */
inline bool othersMayWrite(mode_t mode) {
    return (mode & (S_IWGRP | S_IWOTH)) != 0;
}

/** The permission bits as "0755". */
std::string octalMode(mode_t mode);

}  // namespace android::hardware::details

#endif  // HIDL_SRC_SOCKETTRUST_H
