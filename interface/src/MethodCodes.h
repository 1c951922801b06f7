// Codes of the interface's methods on the wire: their position in the
// interface, from 1.
#ifndef ZYLVNDHAL_INTERFACE_METHODCODES_H
#define ZYLVNDHAL_INTERFACE_METHODCODES_H

#include <cstdint>

namespace vendor::tevo::hardware::zylvndhal::V1_0::details {

enum MethodCode : uint32_t {
    kUpdateVendorDropbox = 1,
    kWriteDataToVendorDropbox = 2,
    kConfigure = 3,
    kRequestRead = 4,
    kUpdateProperty = 5,
    kGetVndData = 6,
    kSetVndData = 7,
};

}  // namespace vendor::tevo::hardware::zylvndhal::V1_0::details

#endif  // ZYLVNDHAL_INTERFACE_METHODCODES_H
