#include "DebugHandlers.h"

#include <android/hidl/base/1.0/IBase.h>

#include <map>
#include <mutex>

namespace android::hardware::details {

namespace {

using ::android::hidl::base::V1_0::IBase;

struct Handlers {
    std::mutex lock;
    // Keyed by address only: the object stays alive while it is served.
    std::map<const IBase*, DebugHandler> byObject;
};

Handlers& handlers() {
    static Handlers* instance = new Handlers();
    return *instance;
}

}  // namespace

void setServiceDebugHandler(const sp<IBase>& object, DebugHandler handler) {
    Handlers& all = handlers();
    std::lock_guard<std::mutex> guard(all.lock);
    if (handler) {
        all.byObject[object.get()] = std::move(handler);
    } else {
        all.byObject.erase(object.get());
    }
}

DebugHandler debugHandlerFor(const IBase* object) {
    Handlers& all = handlers();
    std::lock_guard<std::mutex> guard(all.lock);
    auto found = all.byObject.find(object);
    return found != all.byObject.end() ? found->second : DebugHandler();
}

}  // namespace android::hardware::details
