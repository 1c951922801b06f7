// Publishes the object on its socket, answering only the base methods, for
// as long as the interface library lacks registerAsService. Goes away when
// the interface library has it.
#include <hidl/transport/Server.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/IZylvndhal.h>

namespace vendor::tevo::hardware::zylvndhal::V1_0 {

namespace {

using ::android::hardware::details::DispatchResult;

DispatchResult noMethods(::android::hidl::base::V1_0::IBase*, uint32_t,
                         ::android::hardware::details::WireReader&,
                         ::android::hardware::details::WireWriter&) {
    return DispatchResult::kUnknownCode;
}

}  // namespace

::android::status_t IZylvndhal::registerAsService(const std::string& serviceName) {
    return ::android::hardware::details::registerService(this, descriptor, serviceName, noMethods);
}

}  // namespace vendor::tevo::hardware::zylvndhal::V1_0
