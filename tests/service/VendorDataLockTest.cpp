// The host's campaign and module entry points run under the service lock,
// while a status query goes on without it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "FakeCampaignOperator.h"
#include "Files.h"
#include "ThreadProbe.h"
#include "ZylvndhalImpl.h"

namespace {

using ::android::sp;
using ::android::hardware::hidl_string;
using ::vendor::tevo::hardware::zylvndhal::V1_0::implementation::ZylvndhalImpl;

// A call on a thread of its own that tells its id and when it is done.
class Caller {
  public:
    template <typename Call>
    explicit Caller(Call call)
        : mThread([this, call] {
              mTid = gettid();
              call();
              mDone = true;
          }) {
        while (mTid.load() == 0) std::this_thread::yield();
    }
    ~Caller() { mThread.join(); }

    /** True when the call is seen waiting on a lock, false when it finished. */
    bool blocks() {
        return zyltest::waitUntilBlocked(mTid, [this] { return mDone.load(); });
    }
    bool done() const { return mDone; }

  private:
    std::atomic<pid_t> mTid{0};
    std::atomic<bool> mDone{false};
    std::thread mThread;
};

struct HeldCase {
    const char* name;
    const char* cmd;
    const char* param;
};

const HeldCase kHeldCases[] = {
        {"campaign entry point", "startCamp", "SN;c1"},
        {"module entry point", "startModuleCamp", "3"},
};

TEST(VendorDataLockTest, EntryPointsRunUnderTheLockWhileStatusQueriesGoOn) {
    for (const HeldCase& c : kHeldCases) {
        SCOPED_TRACE(c.name);
        sp<ZylvndhalImpl> service = new ZylvndhalImpl();
        zyltest::resetCampaignRecord();
        service->init_campaign_operator(zyltest::fakeCampaignOperation,
                                        zyltest::fakeModuleOperation, zyltest::fakeCampaignStatus);
        zyltest::setStatusAnswer("running");
        zyltest::Gate entered;
        zyltest::Gate release;
        zyltest::setOperationHook([&] {
            entered.open();
            release.wait();
        });

        auto held = std::make_unique<Caller>(
                [&] { EXPECT_EQ(service->set_vnd_data(c.cmd, c.param), 0); });
        entered.wait();

        // The status query needs no lock: it completes while the entry point is held.
        int32_t statusLen = -1;
        std::string status;
        auto query = std::make_unique<Caller>([&] {
            service->get_vnd_data("q;9", [&](int32_t len, const hidl_string& data) {
                statusLen = len;
                status = data;
            });
        });
        bool queryBlocked = query->blocks();
        EXPECT_FALSE(queryBlocked) << "the status query waited for the service lock";
        if (queryBlocked) release.open();  // let the test end instead of hanging
        query.reset();
        EXPECT_EQ(statusLen, 7);
        EXPECT_EQ(status, "running");

        // Locking methods wait until the entry point returns.
        Caller secondSet([&] { EXPECT_EQ(service->set_vnd_data("stopCamp", "SN;c2"), 0); });
        Caller storage([&] { EXPECT_EQ(service->update_vendor_dropbox("/made", true), 0); });
        EXPECT_TRUE(secondSet.blocks()) << "set_vnd_data ran beside a held entry point";
        EXPECT_TRUE(storage.blocks()) << "update_vendor_dropbox ran beside a held entry point";
        EXPECT_FALSE(zyltest::exists("/data/vendor/pomu/made"));
        zyltest::CampaignRecord during = zyltest::campaignRecord();
        EXPECT_TRUE(during.campaignCalls.empty());
        EXPECT_TRUE(during.moduleCalls.empty());

        release.open();
        held.reset();
        while (!secondSet.done() || !storage.done()) std::this_thread::yield();
        EXPECT_TRUE(zyltest::isDirectory("/data/vendor/pomu/made"));
        zyltest::CampaignRecord after = zyltest::campaignRecord();
        EXPECT_EQ(after.campaignCalls.size() + after.moduleCalls.size(), 2u);
        EXPECT_EQ(after.statusCalls, (std::vector<zyltest::StatusCall>{{9, true}}));
        zyltest::setOperationHook(nullptr);
        ASSERT_EQ(rmdir("/data/vendor/pomu/made"), 0);
    }
}

}  // namespace
