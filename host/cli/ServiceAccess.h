// Reaching the service and turning a failed transport call into an outcome.
//
// Thread-safety: the functions are safe from any thread.
#ifndef ZYLVNDHAL_CLI_SERVICEACCESS_H
#define ZYLVNDHAL_CLI_SERVICEACCESS_H

#include <hidl/Status.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/IZylvndhal.h>

#include <string>

#include "GlobalOptions.h"
#include "Outcome.h"

namespace zylvndhal::cli {

/**
 * Gets the proxy of the instance the options name.
 * @param whyNot set to a sentence for a person when there is no proxy
 * @return the proxy, or null
 */
android::sp<::vendor::tevo::hardware::zylvndhal::V1_0::IZylvndhal> connectToService(
        const GlobalOptions& options, std::string* whyNot);

/**
 * The outcome of a call whose transport failed.
 * @param method the method's name
 * @param ret    the failed Return; it counts as checked afterwards
 */
Outcome transportFailure(const std::string& method,
                         const android::hardware::details::return_status& ret);

}  // namespace zylvndhal::cli

#endif  // ZYLVNDHAL_CLI_SERVICEACCESS_H
