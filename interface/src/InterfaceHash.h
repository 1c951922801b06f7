// The frozen hash of vendor.tevo.hardware.zylvndhal@1.0::IZylvndhal.
#ifndef ZYLVNDHAL_INTERFACE_HASH_H
#define ZYLVNDHAL_INTERFACE_HASH_H

#include <cstdint>

namespace vendor::tevo::hardware::zylvndhal::V1_0::details {

extern const uint8_t kIZylvndhalHash[32];

}  // namespace vendor::tevo::hardware::zylvndhal::V1_0::details

#endif  // ZYLVNDHAL_INTERFACE_HASH_H
