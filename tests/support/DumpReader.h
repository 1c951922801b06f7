// What a debug() or dump() writes, read through a pipe to its end.
#ifndef ZYL_TESTS_DUMPREADER_H
#define ZYL_TESTS_DUMPREADER_H

#include <android/hidl/base/1.0/IBase.h>
#include <hidl/HidlSupport.h>

#include <functional>
#include <string>

namespace zyltest {

/**
 * Hands write a handle of a pipe's write end, closes that end when write
 * returns, and reads the pipe to its end.
 */
std::string readThroughPipe(
        const std::function<void(const ::android::hardware::hidl_handle&)>& write);

/** Calls debug(fd, options) on service and returns all it wrote; the call must succeed. */
std::string readDebugDump(
        const ::android::sp<::android::hidl::base::V1_0::IBase>& service,
        const ::android::hardware::hidl_vec<::android::hardware::hidl_string>& options = {});

}  // namespace zyltest

#endif  // ZYL_TESTS_DUMPREADER_H
