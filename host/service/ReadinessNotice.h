// Tells the service manager that started the process how it is doing, by
// the notify protocol: a datagram of "KEY=value" lines to the socket that
// $NOTIFY_SOCKET names (a leading '@' for the abstract namespace). Without
// the variable, as when started by hand, nothing is sent.
//
// Thread-safe: each call opens its own socket.
#ifndef ZYLVNDHAL_HOST_SERVICE_READINESSNOTICE_H
#define ZYLVNDHAL_HOST_SERVICE_READINESSNOTICE_H

#include <string>

namespace vendor::tevo::hardware::zylvndhal::host {

/** Clients can connect from now on; status is a line for the manager's status view. */
void noticeReady(const std::string& status);

/** The process is stopping. */
void noticeStopping();

}  // namespace vendor::tevo::hardware::zylvndhal::host

#endif  // ZYLVNDHAL_HOST_SERVICE_READINESSNOTICE_H
