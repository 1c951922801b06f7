// The frozen hash of android.hidl.base@1.0::IBase, the last link of every
// interface's hash chain.
#ifndef HIDL_BASEHASH_H
#define HIDL_BASEHASH_H

#include <hidl/RequiresCxx17.h>

#include <cstdint>

namespace android::hardware::details {

extern const uint8_t kIBaseHash[32];

}  // namespace android::hardware::details

#endif  // HIDL_BASEHASH_H
