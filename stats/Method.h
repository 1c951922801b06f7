// The interface's methods as the service's figures name them, in interface
// order.
//
// Thread-safety: constants only.
#ifndef ZYLVNDHAL_STATS_METHOD_H
#define ZYLVNDHAL_STATS_METHOD_H

#include <cstddef>
#include <cstdint>

namespace vendor::tevo::hardware::zylvndhal::stats {

enum class Method : uint8_t {
    kUpdateVendorDropbox,
    kWriteDataToVendorDropbox,
    kConfigure,
    kRequestRead,
    kUpdateProperty,
    kGetVndData,
    kSetVndData,
};

inline constexpr size_t kMethodCount = 7;

/** Every method, in interface order. */
inline constexpr Method kMethods[kMethodCount] = {
        Method::kUpdateVendorDropbox, Method::kWriteDataToVendorDropbox, Method::kConfigure,
        Method::kRequestRead,         Method::kUpdateProperty,           Method::kGetVndData,
        Method::kSetVndData,
};

inline constexpr size_t indexOf(Method method) {
    return static_cast<size_t>(method);
}

/** The method's code on the wire: its position in the interface, from 1. */
inline constexpr uint32_t wireCode(Method method) {
    return static_cast<uint32_t>(indexOf(method)) + 1;
}

/** The method's name in the interface, e.g. "write_data_to_vendor_dropbox". */
const char* methodName(Method method);

}  // namespace vendor::tevo::hardware::zylvndhal::stats

#endif  // ZYLVNDHAL_STATS_METHOD_H
