#include "DebugHandlers.h"

#include <android/hidl/base/1.0/IBase.h>
#include <posix/NoDestructor.h>
#include <posix/ThreadAnnotations.h>
#include <utils/RefBase.h>

#include <map>
#include <mutex>

namespace android::hardware::details {

namespace {

using ::android::hidl::base::V1_0::IBase;

struct Registration {
    // Tells a live object from a later one made at the same address.
    wp<IBase> object;
    DebugHandler handler;
};

class Handlers {
  public:
    void set(const sp<IBase>& object, DebugHandler handler) {
        std::lock_guard<std::mutex> guard(mLock);
        if (handler) {
            mByObject[object.get()] = Registration{object, std::move(handler)};
        } else {
            mByObject.erase(object.get());
        }
    }

    DebugHandler find(const IBase* object) {
        std::lock_guard<std::mutex> guard(mLock);
        auto found = mByObject.find(object);
        if (found == mByObject.end()) return DebugHandler();
        if (found->second.object.promote().get() != object) {
            // The object it was set for is gone: its handler goes with it.
            mByObject.erase(found);
            return DebugHandler();
        }
        return found->second.handler;
    }

  private:
    // Guards mByObject; no handler runs while it is held.
    std::mutex mLock;
    std::map<const IBase*, Registration> mByObject GUARDED_BY(mLock);
};

Handlers& handlers() {
    static zylvndhal::posix::NoDestructor<Handlers> instance;
    return *instance;
}

}  // namespace

void setServiceDebugHandler(const sp<IBase>& object, DebugHandler handler) {
    handlers().set(object, std::move(handler));
}

DebugHandler debugHandlerFor(const IBase* object) {
    return handlers().find(object);
}

}  // namespace android::hardware::details
