// The service process answering clients through the transport: its version
// text, its campaign operator, and its dump, as a client on a device sees them.
#include <cutils/native_handle.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/IZylvndhal.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/ServiceTexts.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "DumpReader.h"
#include "ServedService.h"
#include "ServiceVersion.h"

namespace {

namespace texts = ::vendor::tevo::hardware::zylvndhal::V1_0::texts;

using ::android::sp;
using ::android::hardware::hidl_handle;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::Return;
using ::testing::HasSubstr;
using ::vendor::tevo::hardware::zylvndhal::host::kServiceVersion;
using ::vendor::tevo::hardware::zylvndhal::V1_0::IZylvndhal;

// Each test drives the service process through the proxy and compares what comes back with the
// exact text expected. The helpers turn transport calls into plain values and record a failure
// when the call itself breaks, so a lost reply is not mistaken for a service answer. Campaign
// commands change state held in the service, and later status queries and dumps read it back, so
// the order of calls within a test matters. The expected texts assume a service that has no
// campaigns at the start of the test.
class ServedObjectTest : public zyltest::ServedServiceTest {
  protected:
    /** get_vnd_data's two results. */
    std::pair<int32_t, std::string> vendorData(const std::string& cmd) {
        // Kept if the callback does not run. No pair from status() has a negative length, so a
        // broken call cannot match one.
        std::pair<int32_t, std::string> answer{-2, "not called"};
        Return<void> call = mProxy->get_vnd_data(cmd, [&](int32_t len, const hidl_string& data) {
            answer = {len, data};
        });
        EXPECT_TRUE(call.isOk()) << call.description();
        return answer;
    }

    int32_t setVendorData(const std::string& cmd, const std::string& param) {
        Return<int32_t> result = mProxy->set_vnd_data(cmd, param);
        EXPECT_TRUE(result.isOk()) << result.description();
        // A broken call gives -2, which differs from both answers the tests expect of the service,
        // 0 and -1.
        return result.isOk() ? static_cast<int32_t>(result) : -2;
    }

    std::string debugDump() { return zyltest::readDebugDump(mProxy); }

    // The length counts the text without a terminator: "invalid module" must come with 14.
    static std::pair<int32_t, std::string> status(const std::string& text) {
        return {static_cast<int32_t>(text.size()), text};
    }
};

TEST_F(ServedObjectTest, IsTheServiceProcessWithItsVersionText) {
    EXPECT_TRUE(mProxy->isRemote());
    EXPECT_TRUE(mProxy->ping().isOk());
    int32_t pid = 0;
    ASSERT_TRUE(mProxy->getDebugInfo([&](const auto& info) { pid = info.pid; }).isOk());
    // Shows that the proxy reached the process the fixture started, and not another one serving
    // the same interface.
    EXPECT_EQ(pid, mService->pid());
    EXPECT_EQ(vendorData("ZYLTR_VERSION"),
              std::make_pair(static_cast<int32_t>(std::strlen(kServiceVersion)),
                             std::string(kServiceVersion)));
}

TEST_F(ServedObjectTest, CampaignCommandsReachTheOperator) {
    EXPECT_EQ(vendorData("status;3"), status("module 3: never started; no campaign running"));

    EXPECT_EQ(setVendorData("startCamp", "SN1;a,b"), 0);
    // With a third field, that last one supplies the collectors. It is empty here, so the status
    // below shows "" and no trace of "ignored".
    EXPECT_EQ(setVendorData("startCamp", "SN2;ignored;"), 0);
    // Leading zeros do not make another module: "003" is reported as module 3.
    EXPECT_EQ(setVendorData("startModuleCamp", "003"), 0);
    EXPECT_EQ(vendorData("status;3"),
              status("module 3: started; 2 campaigns running: SN1 (collectors: a, b), SN2 "
                     "(collectors: \"\")"));

    // The campaign is found by its first field, so the text after the semicolon does not keep SN2
    // from stopping.
    EXPECT_EQ(setVendorData("stopCamp", "SN2;x"), 0);
    EXPECT_EQ(setVendorData("stopModuleCamp", "3"), 0);
    // A bare module number asks the same as "status;3". Stopping the module leaves SN1 running,
    // since modules and campaigns are tracked apart.
    EXPECT_EQ(vendorData("3"), status("module 3: stopped; 1 campaign running: SN1 (collectors: a, "
                                      "b)"));
    // Refused before the operator: the library's own answers.
    EXPECT_EQ(vendorData("status"), status("invalid module"));
    EXPECT_EQ(setVendorData("startModuleCamp", "x"), -1);
}

TEST_F(ServedObjectTest, DumpShowsTheServiceAndTheOperator) {
    ASSERT_EQ(setVendorData("startCamp", "SN1;a,b"), 0);
    ASSERT_EQ(setVendorData("startModuleCamp", "3"), 0);
    ASSERT_EQ(setVendorData("startModuleCamp", "4"), 0);
    ASSERT_EQ(setVendorData("stopModuleCamp", "4"), 0);
    const std::string dump = debugDump();
    EXPECT_THAT(dump, HasSubstr(texts::kDumpVersionText + std::string(texts::kRegistered) + "\n"));
    EXPECT_THAT(dump, HasSubstr(texts::kDumpStatusEntry + std::string(texts::kRegistered) + "\n"));
    // One joined string also checks the order and that nothing stands between the lines. Module 4
    // was started and then stopped, so it appears only as stopped.
    EXPECT_THAT(dump, HasSubstr(texts::kDumpServiceVersion + std::string(kServiceVersion) + "\n" +
                                "campaigns running: 1\n"
                                "  SN1: collectors a, b\n"
                                "modules started: 3\n"
                                "modules stopped: 4\n"));
}

// A client may hand over a pipe it no longer reads; the write fails in the
// service, which goes on serving.
TEST_F(ServedObjectTest, DumpToAClosedPipeLeavesTheServiceServing) {
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    // Closed before the call, so the service finds no reader at its first write.
    close(ends[0]);
    native_handle_t* handle = native_handle_create(1, 0);
    handle->data[0] = ends[1];
    hidl_handle fd;
    // The hidl_handle now closes the write end and frees the native handle, so the test must do
    // neither.
    fd.setTo(handle, /*shouldOwn=*/true);
    Return<void> call = mProxy->debug(fd, {});
    EXPECT_TRUE(call.isOk()) << call.description();
    EXPECT_TRUE(mProxy->ping().isOk());
    EXPECT_TRUE(mService->waitForErr("cannot write the dump"))
            << mService->err();
}

// Status queries of several clients run beside campaign commands on the
// service's transport threads; each answer is a whole state.
TEST_F(ServedObjectTest, StatusQueriesBesideCommandsSeeWholeStates) {
    // Module 1 is never started, so only the campaign part may change. Any third text would be a
    // mix of two states.
    const std::set<std::string> wholeStates = {
            "module 1: never started; no campaign running",
            "module 1: never started; 1 campaign running: SN1 (collectors: a, b, c)"};
    std::atomic<bool> done{false};
    // Guards stray, which all three clients may write.
    std::mutex strayLock;
    std::set<std::string> stray;
    std::vector<std::thread> clients;
    for (int c = 0; c < 3; ++c) {
        clients.emplace_back([&] {
            sp<IZylvndhal> proxy = IZylvndhal::getService("default");
            ASSERT_NE(proxy, nullptr);
            while (!done.load()) {
                std::string text;
                ASSERT_TRUE(proxy->get_vnd_data("q;1", [&](int32_t, const hidl_string& data) {
                                     text = data;
                                 }).isOk());
                if (wholeStates.count(text) == 0) {
                    std::lock_guard<std::mutex> guard(strayLock);
                    stray.insert(text);
                }
            }
        });
    }
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(setVendorData("startCamp", "SN1;a,b,c"), 0);
        ASSERT_EQ(setVendorData("stopCamp", "SN1"), 0);
    }
    // Must come before the joins, because the clients loop until they see it.
    done.store(true);
    for (std::thread& client : clients) client.join();
    // All writers are joined, so no lock is needed. The message is built only on failure, when the
    // set has a first element.
    EXPECT_TRUE(stray.empty()) << *stray.begin();
}

}  // namespace
