/*
 * Moves a whole buffer with write(2) or read(2), stepping past the bytes each call took until none
 * remain. EINTR repeats the call for the same span; another error or a return of 0 gives false,
 * possibly after part has moved.
 */
#include "SocketTransfer.h"

#include <unistd.h>

#include <cerrno>

namespace zylvndhal::bench {

bool sendAll(int fd, const void* data, size_t length) {
    const char* next = static_cast<const char*>(data);
    while (length > 0) {
        const ssize_t n = write(fd, next, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        next += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

bool receiveAll(int fd, void* data, size_t length) {
    char* next = static_cast<char*>(data);
    while (length > 0) {
        const ssize_t n = read(fd, next, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        next += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace zylvndhal::bench
