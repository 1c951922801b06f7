// A peer of a service's socket that speaks raw frames: what hostile peers
// in the tests and the fair-share benchmark send. No test framework here,
// so that the benchmarks can use it too.
#ifndef ZYL_TESTS_SUPPORT_RAWPEER_H
#define ZYL_TESTS_SUPPORT_RAWPEER_H

#include <android-base/unique_fd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zyltest {

/** A connection to the service's socket at path; an invalid fd when it fails. */
android::base::unique_fd connectTo(const std::string& path);
/** Sends all of data, blocking; false once the socket fails. */
bool sendAll(int fd, const void* data, size_t size);

/** Sends size bytes of data in one message, fds with its first byte; false when it cannot. */
bool sendWithFds(int socket, const void* data, size_t size, const std::vector<int>& fds);
/** Sends the header of a frame, and nothing of its body. */
bool sendHeader(int fd, uint32_t code, uint32_t payloadSize, uint32_t outOfLineSize);
/**
 * Sends pings on every socket, reading no reply, until none can send more:
 * the service's replies fill the sockets one way, then the pings the other.
 */
void pipelinePingsUntilFull(const std::vector<android::base::unique_fd>& sockets);

}  // namespace zyltest

#endif  // ZYL_TESTS_SUPPORT_RAWPEER_H
