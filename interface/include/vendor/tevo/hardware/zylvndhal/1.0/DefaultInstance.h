// The instance a service serves and a client calls unless told otherwise,
// as the platform names a HAL's first instance.
//
// Thread-safety: constants only.
#ifndef VENDOR_TEVO_HARDWARE_ZYLVNDHAL_V1_0_DEFAULTINSTANCE_H
#define VENDOR_TEVO_HARDWARE_ZYLVNDHAL_V1_0_DEFAULTINSTANCE_H

namespace vendor::tevo::hardware::zylvndhal::V1_0 {

inline constexpr char kDefaultInstance[] = "default";

}  // namespace vendor::tevo::hardware::zylvndhal::V1_0

#endif  // VENDOR_TEVO_HARDWARE_ZYLVNDHAL_V1_0_DEFAULTINSTANCE_H
