#include "ServiceAccess.h"

#include <hidl/SocketTransport.h>

namespace zylvndhal::cli {

using ::vendor::tevo::hardware::zylvndhal::V1_0::IZylvndhal;

android::sp<IZylvndhal> connectToService(const GlobalOptions& options, std::string* whyNot) {
    std::string nameError;
    const std::string socket =
            android::hardware::details::socketPath(IZylvndhal::descriptor, options.instance,
                                                   &nameError);
    if (socket.empty()) {
        *whyNot = "instance " + options.instance + ": " + nameError;
        return nullptr;
    }
    android::sp<IZylvndhal> service = options.wait ? IZylvndhal::getService(options.instance)
                                                   : IZylvndhal::tryGetService(options.instance);
    if (service == nullptr) {
        *whyNot = std::string("no service ") + IZylvndhal::descriptor + "/" + options.instance +
                  " at " + socket + (options.wait ? " (waited for it)" : "") +
                  "; is vendor.tevo.hardware.zylvndhal@1.0-service running with this instance"
                  " and HIDL_SOCKET_DIR?";
    }
    return service;
}

Outcome transportFailure(const std::string& method,
                         const android::hardware::details::return_status& ret) {
    return Outcome::failure(ExitStatus::kUnavailable,
                            method + " failed in the transport: " + ret.description());
}

}  // namespace zylvndhal::cli
