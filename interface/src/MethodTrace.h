// One trace slice around a served method, under the HAL's trace tag and
// named as the platform's generated stubs name theirs
// ("HIDL::IZylvndhal::<method>::server"), through the platform's trace API.
// Off a device, or while the tag is off, it costs a look at the enabled tags.
//
// Thread-safety: a slice belongs to the thread that serves the call.
#ifndef ZYLVNDHAL_INTERFACE_METHODTRACE_H
#define ZYLVNDHAL_INTERFACE_METHODTRACE_H

#include <cutils/trace.h>

namespace vendor::tevo::hardware::zylvndhal::V1_0::details {

class MethodTrace {
  public:
    explicit MethodTrace(const char* slice) { atrace_begin(ATRACE_TAG_HAL, slice); }
    ~MethodTrace() { atrace_end(ATRACE_TAG_HAL); }
    MethodTrace(const MethodTrace&) = delete;
    MethodTrace& operator=(const MethodTrace&) = delete;
};

}  // namespace vendor::tevo::hardware::zylvndhal::V1_0::details

#endif  // ZYLVNDHAL_INTERFACE_METHODTRACE_H
