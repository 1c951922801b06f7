// Reaching the service through the transport, and finding the instances that
// are registered.
//
// Thread-safety: the functions are safe from any thread.
#ifndef ZYLVNDHAL_CLI_SERVICEACCESS_H
#define ZYLVNDHAL_CLI_SERVICEACCESS_H

#include <vendor/tevo/hardware/zylvndhal/1.0/IZylvndhal.h>

#include <string>
#include <vector>

#include "GlobalOptions.h"

namespace zylvndhal::cli {

/**
 * Gets the proxy of the instance the options name.
 * @param whyNot set to a sentence for a person when there is no proxy
 * @return the proxy, or null
 */
android::sp<::vendor::tevo::hardware::zylvndhal::V1_0::IZylvndhal> connectToService(
        const GlobalOptions& options, std::string* whyNot);

/**
 * The instances of IZylvndhal whose sockets are in the socket directory,
 * sorted by name.
 * @param error set when the directory cannot be read
 */
std::vector<std::string> registeredInstances(std::string* error);

}  // namespace zylvndhal::cli

#endif  // ZYLVNDHAL_CLI_SERVICEACCESS_H
