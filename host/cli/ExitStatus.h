// Exit statuses of zylvndhal-cli, as scripts see them.
//
// Thread-safety: constants only.
#ifndef ZYLVNDHAL_CLI_EXITSTATUS_H
#define ZYLVNDHAL_CLI_EXITSTATUS_H

namespace zylvndhal::cli {

enum class ExitStatus : int {
    /** The service did what was asked. */
    kSuccess = 0,
    /** The service answered with its failure value. */
    kRefused = 1,
    /** Bad arguments, or input the service cannot take; nothing was sent. */
    kUsage = 2,
    /** No such service, or the transport failed during a call. */
    kUnavailable = 3,
    /** A local file could not be read, a local resource could not be had, or output not written. */
    kLocalError = 4,
};

inline int toInt(ExitStatus status) {
    return static_cast<int>(status);
}

}  // namespace zylvndhal::cli

#endif  // ZYLVNDHAL_CLI_EXITSTATUS_H
