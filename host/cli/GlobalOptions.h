// The options that apply to every subcommand.
//
// Thread-safety: a value type.
#ifndef ZYLVNDHAL_CLI_GLOBALOPTIONS_H
#define ZYLVNDHAL_CLI_GLOBALOPTIONS_H

#include <vendor/tevo/hardware/zylvndhal/1.0/DefaultInstance.h>

#include <chrono>
#include <string>

namespace zylvndhal::cli {

struct GlobalOptions {
    /** The service instance to call. */
    std::string instance = ::vendor::tevo::hardware::zylvndhal::V1_0::kDefaultInstance;
    /** One JSON object on stdout instead of text. */
    bool json = false;
    /** Wait for the service to appear instead of failing at once. */
    bool wait = false;
    /** Never draw a progress bar, even on a terminal. */
    bool quiet = false;
    /** Show the transport's notes too (its log lines below warning). */
    bool verbose = false;
    /** The longest wait for the service without progress; zero waits for ever. */
    std::chrono::milliseconds timeout = kDefaultTimeout;

    static constexpr std::chrono::milliseconds kDefaultTimeout{30000};
};

}  // namespace zylvndhal::cli

#endif  // ZYLVNDHAL_CLI_GLOBALOPTIONS_H
