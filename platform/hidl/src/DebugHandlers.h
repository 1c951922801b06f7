// The debug handlers that served objects registered, by object. Thread-safe.
#ifndef HIDL_SRC_DEBUGHANDLERS_H
#define HIDL_SRC_DEBUGHANDLERS_H

#include <hidl/SocketTransport.h>

namespace android::hardware::details {

/** The handler set for object, or an empty one. */
DebugHandler debugHandlerFor(const ::android::hidl::base::V1_0::IBase* object);

}  // namespace android::hardware::details

#endif  // HIDL_SRC_DEBUGHANDLERS_H
