// Reaching the service through the transport.
//
// Thread-safety: the functions are safe from any thread.
#ifndef ZYLVNDHAL_CLI_SERVICEACCESS_H
#define ZYLVNDHAL_CLI_SERVICEACCESS_H

#include <vendor/tevo/hardware/zylvndhal/1.0/IZylvndhal.h>

#include <string>

#include "GlobalOptions.h"

namespace zylvndhal::cli {

/**
 * Gets the proxy of the instance the options name.
 * @param whyNot set to a sentence for a person when there is no proxy
 * @return the proxy, or null
 */
android::sp<::vendor::tevo::hardware::zylvndhal::V1_0::IZylvndhal> connectToService(
        const GlobalOptions& options, std::string* whyNot);

}  // namespace zylvndhal::cli

#endif  // ZYLVNDHAL_CLI_SERVICEACCESS_H
