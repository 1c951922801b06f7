// The serving side of IZylvndhal's seven methods: decodes a request frame's
// arguments, calls the served object and writes the reply.
#ifndef ZYLVNDHAL_INTERFACE_ZYLVNDHALSTUB_H
#define ZYLVNDHAL_INTERFACE_ZYLVNDHALSTUB_H

#include <hidl/transport/Server.h>

namespace vendor::tevo::hardware::zylvndhal::V1_0::details {

/** A Dispatcher (hidl/transport/Server.h) for objects that are IZylvndhal. */
::android::hardware::details::DispatchResult dispatchZylvndhal(
        ::android::hidl::base::V1_0::IBase* object, uint32_t code,
        ::android::hardware::details::WireReader& in,
        ::android::hardware::details::WireWriter& reply);

}  // namespace vendor::tevo::hardware::zylvndhal::V1_0::details

#endif  // ZYLVNDHAL_INTERFACE_ZYLVNDHALSTUB_H
