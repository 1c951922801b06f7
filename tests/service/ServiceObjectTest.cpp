// The service object's factory, host hooks and lifetime.
#include <gtest/gtest.h>

#include "LogCapture.h"
#include "ZylvndhalImpl.h"

namespace {

using ::android::sp;
using ::vendor::tevo::hardware::zylvndhal::V1_0::IZylvndhal;
using ::vendor::tevo::hardware::zylvndhal::V1_0::implementation::HIDL_FETCH_IZylvndhal;
using ::vendor::tevo::hardware::zylvndhal::V1_0::implementation::ZylvndhalImpl;
using zyltest::D;
using zyltest::LogCapture;

TEST(FactoryTest, EveryCallMakesANewObjectWhateverTheName) {
    LogCapture log;
    IZylvndhal* first = HIDL_FETCH_IZylvndhal("default");
    IZylvndhal* second = HIDL_FETCH_IZylvndhal("default");
    IZylvndhal* third = HIDL_FETCH_IZylvndhal("");
    // All three stay alive while they are compared. Were one freed early, the next could be made
    // at its address, and equal pointers would prove nothing.
    sp<IZylvndhal> holders[] = {first, second, third};  // the caller takes the first reference
    EXPECT_NE(first, second);
    EXPECT_NE(second, third);
    // The factory's return type is only the interface; the cast shows that the implementation
    // stands behind it.
    EXPECT_NE(dynamic_cast<ZylvndhalImpl*>(first), nullptr);
    EXPECT_TRUE(log.serviceLines().empty());
}

// The last strong reference destroys the object through RefBase.
struct DestructionProbe : ZylvndhalImpl {
    // The flag belongs to the test and is written by the destructor, so it must outlive the
    // object.
    explicit DestructionProbe(bool* destroyed) : mDestroyed(destroyed) {}
    ~DestructionProbe() override { *mDestroyed = true; }
    bool* mDestroyed;
};

TEST(LifetimeTest, LastStrongReferenceDestroysTheObject) {
    bool destroyed = false;
    sp<IZylvndhal> first = new DestructionProbe(&destroyed);
    sp<IZylvndhal> second = first;
    // Two references become one, which must keep the object; the second clear() drops the last and
    // runs the probe's destructor, although the object is held as an IZylvndhal.
    first.clear();
    EXPECT_FALSE(destroyed);
    second.clear();
    EXPECT_TRUE(destroyed);
}

TEST(HookTest, InitCampaignOperatorLogsOnEveryCall) {
    sp<ZylvndhalImpl> service = new ZylvndhalImpl();
    // The capture is made after the service, so what is compared comes from the calls alone.
    LogCapture log;
    service->init_campaign_operator(nullptr, nullptr, nullptr);
    service->init_campaign_operator(nullptr, nullptr, nullptr);
    // Two equal lines show that the hook logs each time, not just the first, and accepts null for
    // all three arguments.
    EXPECT_EQ(log.serviceLines(), (std::vector<zyltest::LogLine>{D("init_campaign_operator"),
                                                                 D("init_campaign_operator")}));
}

TEST(HookTest, SetVersionLogsNothing) {
    sp<ZylvndhalImpl> service = new ZylvndhalImpl();
    LogCapture log;
    service->set_zyltr_version("1.2.3");
    EXPECT_TRUE(log.serviceLines().empty());
}

}  // namespace
