// A debug handler belongs to the object it was set for, not to its address.
#include <android/hidl/base/1.0/IBase.h>
#include <gtest/gtest.h>
#include <hidl/SocketTransport.h>

#include <cstddef>

#include "DebugHandlers.h"

namespace {

using ::android::sp;
using ::android::hardware::hidl_handle;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::Return;
using ::android::hardware::details::debugHandlerFor;
using ::android::hardware::details::setServiceDebugHandler;
using ::android::hidl::base::V1_0::IBase;

// Every object of this type is made at the same address, as a reused heap
// block would be.
class SameAddressObject : public IBase {
  public:
    static void* operator new(size_t size) {
        static_assert(sizeof(SameAddressObject) <= sizeof(sStorage));
        EXPECT_LE(size, sizeof(sStorage));
        return sStorage;
    }
    static void operator delete(void*) {}

  private:
    alignas(std::max_align_t) static unsigned char sStorage[256];
};
alignas(std::max_align_t) unsigned char SameAddressObject::sStorage[256];

Return<void> ignore(const hidl_handle&, const hidl_vec<hidl_string>&) {
    return Return<void>();
}

TEST(DebugHandlersTest, AHandlerEndsWithItsObjectEvenWhenTheAddressIsReused) {
    sp<IBase> first = new SameAddressObject();
    const IBase* address = first.get();
    setServiceDebugHandler(first, ignore);
    EXPECT_TRUE(debugHandlerFor(address));

    first.clear();
    sp<IBase> second = new SameAddressObject();
    ASSERT_EQ(second.get(), address);
    EXPECT_FALSE(debugHandlerFor(second.get()));
}

TEST(DebugHandlersTest, ClearingAHandlerLeavesTheObjectsOwnDebug) {
    sp<IBase> object = new SameAddressObject();
    setServiceDebugHandler(object, ignore);
    setServiceDebugHandler(object, nullptr);
    EXPECT_FALSE(debugHandlerFor(object.get()));
}

}  // namespace
