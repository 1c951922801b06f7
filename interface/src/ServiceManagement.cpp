// Publishing and finding IZylvndhal services through the socket transport.

#include <hidl/transport/Client.h>
#include <hidl/transport/Server.h>
#include <log/log.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/IZylvndhal.h>

#include "ZylvndhalProxy.h"
#include "ZylvndhalStub.h"

namespace vendor::tevo::hardware::zylvndhal::V1_0 {

namespace {

using ::android::sp;
using ::android::status_t;
using ::android::hardware::details::ClientChannel;

// getStub asks for an in-process implementation; there is none to load
// here, so both forms reach the served one.
sp<IZylvndhal> connect(const std::string& serviceName, bool wait) {
    std::shared_ptr<ClientChannel> channel =
            ClientChannel::open(IZylvndhal::descriptor, serviceName, wait);
    if (channel == nullptr) return nullptr;
    return new details::ZylvndhalProxy(std::move(channel));
}

}  // namespace

sp<IZylvndhal> IZylvndhal::tryGetService(const std::string& serviceName, bool /*getStub*/) {
    return connect(serviceName, /*wait=*/false);
}

sp<IZylvndhal> IZylvndhal::getService(const std::string& serviceName, bool /*getStub*/) {
    return connect(serviceName, /*wait=*/true);
}

status_t IZylvndhal::registerAsService(const std::string& serviceName) {
    return ::android::hardware::details::registerService(sp<IBase>(this), descriptor, serviceName,
                                                         &details::dispatchZylvndhal);
}

bool IZylvndhal::registerForNotifications(
        const std::string& serviceName,
        const sp<::android::hidl::manager::V1_0::IServiceNotification>& /*notification*/) {
    ALOGE("%s/%s: service notifications are not supported by the socket transport", descriptor,
          serviceName.c_str());
    return false;
}

}  // namespace vendor::tevo::hardware::zylvndhal::V1_0
