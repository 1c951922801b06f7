// Lives and deaths: a service that dies or stops, a client killed inside a
// call, registration of an instance that is already served.
#include <gtest/gtest.h>
#include <hidl/HidlSupport.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "TransportFixture.h"

namespace zyltest {
namespace {

using ::android::wp;
using ::android::hardware::hidl_death_recipient;
using ::android::hidl::base::V1_0::IBase;

// The tests drive a separate service process through mProxy, end it, or a client of it, at a
// chosen moment, and then look at what the remaining proxies, the death recipients and the socket
// path show. A call of set_vnd_data("hold", ...) stays open in the service, and
// hold().waitForArrival() tells the test that it got there, so that a kill falls inside the call.
// CountingRecipient records a death notice under its lock, because the notice may come on another
// thread than the test's.
class CountingRecipient : public hidl_death_recipient {
  public:
    void serviceDied(uint64_t cookie, const wp<IBase>& who) override {
        std::lock_guard<std::mutex> guard(mLock);
        ++mCalls;
        mCookie = cookie;
        // The weak pointer becomes a strong one here, so that who() can still be compared later;
        // it is null if the object is already gone.
        mWho = who.promote();
        mChanged.notify_all();
    }
    /** Waits up to 10 s for a first call; the number of calls so far. */
    int waitForCall() {
        std::unique_lock<std::mutex> guard(mLock);
        // The predicate also covers a notice that came before the wait began. After a timeout the
        // count is still 0, which fails the test instead of hanging it.
        mChanged.wait_for(guard, std::chrono::seconds(10), [this] { return mCalls > 0; });
        return mCalls;
    }
    int calls() {
        std::lock_guard<std::mutex> guard(mLock);
        return mCalls;
    }
    uint64_t cookie() {
        std::lock_guard<std::mutex> guard(mLock);
        return mCookie;
    }
    sp<IBase> who() {
        std::lock_guard<std::mutex> guard(mLock);
        return mWho;
    }

  private:
    std::mutex mLock;
    std::condition_variable mChanged;
    int mCalls = 0;
    uint64_t mCookie = 0;
    sp<IBase> mWho;
};

using LifecycleTest = TransportTest;

TEST_F(LifecycleTest, ServiceDeathTellsEachRecipientOnceAndFailsLaterCalls) {
    sp<CountingRecipient> told = new CountingRecipient();
    sp<CountingRecipient> unlinked = new CountingRecipient();
    // withDefault(false) turns a failed transaction into a refusal. The cookies 42 and 7 differ,
    // so a notice carrying the wrong one would show.
    ASSERT_TRUE(mProxy->linkToDeath(told, 42).withDefault(false));
    ASSERT_TRUE(mProxy->linkToDeath(unlinked, 7).withDefault(false));
    ASSERT_TRUE(mProxy->unlinkToDeath(unlinked).withDefault(false));

    mService->stop(SIGKILL);

    EXPECT_EQ(told->waitForCall(), 1);
    EXPECT_EQ(told->cookie(), 42u);
    EXPECT_EQ(told->who(), sp<IBase>(mProxy));
    Return<void> ping = mProxy->ping();
    ASSERT_FALSE(ping.isOk());
    EXPECT_TRUE(ping.isDeadObject());
    EXPECT_NE(ping.description().find("died"), std::string::npos) << ping.description();
    Return<int32_t> call = mProxy->set_vnd_data("a", "b");
    EXPECT_TRUE(call.isDeadObject()) << call.description();
    // Read again after two failed calls, which must not produce a second notice.
    EXPECT_EQ(told->calls(), 1);
    EXPECT_EQ(unlinked->calls(), 0);
    // A recipient linked after the death is refused.
    EXPECT_FALSE(mProxy->linkToDeath(new CountingRecipient(), 1).withDefault(true));
}

TEST_F(LifecycleTest, CallInProgressFailsWhenTheServiceDies) {
    // The call blocks until it is answered or fails, so it needs a thread of its own.
    std::future<std::string> held = std::async(std::launch::async, [this] {
        Return<int32_t> call = mProxy->set_vnd_data("hold", "");
        return call.isOk() ? std::string("answered") : call.description();
    });
    // Without this wait the kill could come before the request, and the test would no longer cover
    // a call in progress.
    ASSERT_TRUE(hold().waitForArrival());
    mService->stop(SIGKILL);
    const std::string outcome = held.get();
    EXPECT_NE(outcome.find("DEAD_OBJECT"), std::string::npos) << outcome;
    EXPECT_FALSE(mProxy->ping().isOk());
}

TEST_F(LifecycleTest, ClientKilledInsideACallLeavesTheServiceServingOthers) {
    // The child gets a proxy of its own. Its return values 3 and 4 tell a failed lookup from a
    // call that came back, and neither equals the -SIGKILL expected below.
    const pid_t client = forkClient([] {
        sp<IZylvndhal> proxy = IZylvndhal::getService(kInstance);
        if (proxy == nullptr) return 3;
        proxy->set_vnd_data("hold", "").isOk();
        return 4;  // not reached: killed inside the call
    });
    ASSERT_TRUE(hold().waitForArrival());
    kill(client, SIGKILL);
    EXPECT_EQ(waitClient(client), -SIGKILL);
    // Released only after the client was reaped, so that the answer has nobody left to go to.
    hold().release();

    // The held call ends and finds its client gone; everyone else is served.
    sp<IZylvndhal> other = IZylvndhal::getService(kInstance);
    ASSERT_NE(other, nullptr);
    for (const sp<IZylvndhal>& proxy : {mProxy, other}) {
        EXPECT_TRUE(proxy->ping().isOk());
        // The result is 1000 times the first length plus the second: 2 * 1000 + 1 = 2001.
        EXPECT_EQ(proxy->set_vnd_data("ab", "c"), 2001);
    }
    EXPECT_EQ(lastCall(), "set_vnd_data 2:6162 1:63");
}

TEST_F(LifecycleTest, SigtermStopsTheServiceAndRemovesItsSocket) {
    struct stat st;
    // The path must exist first, or its absence after the stop would prove nothing.
    ASSERT_EQ(stat(mService->socketPath().c_str(), &st), 0);
    const int status = mService->stop(SIGTERM);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(stat(mService->socketPath().c_str(), &st), 0);
    EXPECT_EQ(IZylvndhal::tryGetService(kInstance), nullptr);
}

TEST_F(LifecycleTest, SecondServiceOfAnInstanceIsRefused) {
    ServiceProcess second(kInstance, {"--echo"});
    const int status = second.wait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(second.log().find("already served"), std::string::npos) << second.log();
    // The refused process must not have taken the socket from the first one.
    EXPECT_TRUE(mProxy->ping().isOk());
}

TEST_F(LifecycleTest, SocketOfAKilledServiceIsReplaced) {
    mService->stop(SIGKILL);
    struct stat st;
    // SIGKILL cannot be caught, so the service had no chance to unlink its path; the next one has
    // to cope with it.
    ASSERT_EQ(stat(mService->socketPath().c_str(), &st), 0) << "the killed one left its socket";
    mProxy.clear();
    startService();
    EXPECT_TRUE(mProxy->ping().isOk());
}

TEST_F(LifecycleTest, GetServiceWaitsForALateServiceAndTryGetServiceDoesNot) {
    EXPECT_EQ(IZylvndhal::tryGetService("late"), nullptr);
    std::future<sp<IZylvndhal>> waiting =
            std::async(std::launch::async, [] { return IZylvndhal::getService("late"); });
    ServiceProcess late("late", {"--echo"});
    sp<IZylvndhal> proxy = waiting.get();
    ASSERT_NE(proxy, nullptr);
    EXPECT_TRUE(proxy->ping().isOk());
}

}  // namespace
}  // namespace zyltest
